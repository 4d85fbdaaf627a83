// The component layer on the target: BSTRs of the automation allocator, the thread's apartment
// and class creation through COM.
#include "platform/com.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

TEST(ComWin32Test, BstrsCarryUtf16CodeUnitsWithTheirLength) {
  const std::wstring text = L"p\u00e4ss \U0001F511";
  UniqueBstr bstr(BstrFromWide(text), UniqueBstr::Contents::kSecret);
  ASSERT_NE(bstr.Get(), nullptr);
  EXPECT_EQ(SysStringLen(bstr.Get()), 7u);  // the key is a surrogate pair
  EXPECT_EQ(SysStringByteLen(bstr.Get()), 14u);
  EXPECT_EQ(bstr.Get()[7], u'\0');
  EXPECT_EQ(WideFromBstr(bstr.Get()), text);

  // Embedded zeros are kept: the length, not a terminator, ends a BSTR.
  const OLECHAR units[] = {u'a', u'\0', u'b'};
  UniqueBstr withZero(SysAllocStringLen(units, 3));
  EXPECT_EQ(WideFromBstr(withZero.Get()), std::wstring(L"a\0b", 3));
  EXPECT_EQ(WideFromBstr(nullptr), L"");
  EXPECT_EQ(SysStringLen(nullptr), 0u);
}

TEST(ComWin32Test, ApartmentAndCreationOfAnUnregisteredClass) {
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
  CoUninitialize();

  const CLSID unregistered = {0x5F0C2A11, 0x7B3D, 0x4E29, {0x9A, 0x51, 0, 0x3C, 0x77, 1, 2, 3}};
  void* object = &object;
  EXPECT_EQ(CoCreateInstance(unregistered, nullptr, CLSCTX_ALL, IID_IUnknown, &object),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(object, nullptr);
  CoUninitialize();
}

}  // namespace
}  // namespace platform
