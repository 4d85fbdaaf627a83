/*
 * Tests the POSIX side of the platform COM layer: BSTR allocation and its length prefix, the text
 * form of GUIDs, nesting of apartment entries on one thread, and the file registry, including
 * CoCreateInstance's error for each failing step. The registry tests run in a scratch folder named
 * through the registry setting. They enter an apartment in SetUp because CoCreateInstance checks
 * the apartment before anything else.
 */
#include "platform/com.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>
#include <cstring>
#include <fstream>
#include <thread>

#include "testkit/environment_override.h"
#include "testkit/scratch_folder.h"

namespace platform {
namespace {

const CLSID kSomeClass = {0x12345678, 0x9ABC, 0xDEF0,
                          {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};

TEST(BstrTest, KeepsLengthPrefixedUtf16WithTerminator) {
  // The text becomes a, é and a surrogate pair: 4 units and 8 bytes, with the pair starting at
  // index 2 and the terminator at index 4.
  const std::wstring text = L"a\u00e9\U0001F600";  // one character beyond the 16-bit range
  UniqueBstr bstr(BstrFromWide(text));
  ASSERT_NE(bstr.Get(), nullptr);
  EXPECT_EQ(SysStringLen(bstr.Get()), 4u);  // the last character takes a surrogate pair
  EXPECT_EQ(SysStringByteLen(bstr.Get()), 8u);
  EXPECT_EQ(bstr.Get()[2], u'\xD83D');
  EXPECT_EQ(bstr.Get()[4], u'\0');
  EXPECT_EQ(WideFromBstr(bstr.Get()), text);
}

TEST(BstrTest, EmbeddedZerosAndNullStrings) {
  const OLECHAR units[] = {u'a', u'\0', u'b'};
  // The prefix, not a zero, marks the end, so all 3 units survive.
  UniqueBstr withZero(SysAllocStringLen(units, 3));
  EXPECT_EQ(SysStringLen(withZero.Get()), 3u);
  EXPECT_EQ(WideFromBstr(withZero.Get()), std::wstring(L"a\0b", 3));

  // A null source with a length yields that many zero units.
  UniqueBstr zeros(SysAllocStringLen(nullptr, 2));
  EXPECT_EQ(zeros.Get()[0], u'\0');
  EXPECT_EQ(zeros.Get()[1], u'\0');

  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(WideFromBstr(nullptr), L"");
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  SysFreeString(nullptr);
  SysFreeStringSecure(nullptr);

  UniqueBstr empty(BstrFromWide(L""));
  ASSERT_NE(empty.Get(), nullptr);  // an empty text is a string, not a null
  EXPECT_EQ(SysStringLen(empty.Get()), 0u);
}

TEST(BstrTest, ReceiveFreesTheFormerString) {
  // Receive must free "first" and hand back a null slot for the new string; the holder then owns
  // "second".
  UniqueBstr holder(SysAllocString(u"first"), UniqueBstr::Contents::kSecret);
  BSTR* place = holder.Receive();
  EXPECT_EQ(*place, nullptr);
  *place = SysAllocString(u"second");
  EXPECT_EQ(WideFromBstr(holder.Get()), L"second");
}

TEST(GuidTest, TextForm) {
  EXPECT_EQ(StringFromGuid(kSomeClass), "{12345678-9ABC-DEF0-0123-456789ABCDEF}");
  EXPECT_TRUE(kSomeClass == kSomeClass);
  EXPECT_FALSE(kSomeClass == IID_IUnknown);
}

TEST(ApartmentTest, EntriesNestAndKindsDoNotMix) {
  // A thread of its own, so that no other test's apartment is involved.
  std::thread([] {
    // object starts as its own address to show that CoCreateInstance writes null even when it
    // fails on an uninitialized thread.
    void* object = &object;
    EXPECT_EQ(CoCreateInstance(kSomeClass, nullptr, CLSCTX_ALL, IID_IUnknown, &object),
              CO_E_NOTINITIALIZED);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    // A second entry of the same kind only counts up: S_FALSE, two entries.
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    CoUninitialize();
    CoUninitialize();
    // The two exits brought the count back to zero, so the kind may change now.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    EXPECT_EQ(CoInitialize(nullptr), RPC_E_CHANGED_MODE);
    CoUninitialize();
    int reserved = 0;
    // Any non-null reserved pointer is refused.
    EXPECT_EQ(CoInitialize(&reserved), E_INVALIDARG);
  }).join();
}

// A registry folder of the test's own, named by the setting while the fixture lives.
class ComRegistryTest : public testing::Test {
 protected:
  // Each test's thread needs an apartment for Create to reach the registry.
  void SetUp() override { ASSERT_EQ(CoInitialize(nullptr), S_OK); }
  void TearDown() override { CoUninitialize(); }

  HRESULT Create() {
    // Preset to its own address so the null written on failure can be seen.
    object_ = &object_;
    return CoCreateInstance(kSomeClass, nullptr, CLSCTX_ALL, IID_IUnknown, &object_);
  }
  static std::string ReadEntry() {
    std::ifstream entry(ComRegistryFolder() + "/" + StringFromGuid(kSomeClass));
    std::string line;
    std::getline(entry, line);
    return line;
  }

  // Members initialize in declaration order. The scratch folder exists, and registry_ is built
  // from it, before setting_ points the registry there.
  const testkit::ScratchFolder scratch_;
  const std::string root_ = scratch_.path().string();
  const std::string registry_ = root_ + "/registry";
  const testkit::EnvironmentOverride setting_{"VARNEX_COM_REGISTRY", registry_};
  void* object_ = nullptr;
};

TEST_F(ComRegistryTest, FolderComesFromTheSetting) {
  EXPECT_EQ(ComRegistryFolder(), registry_);
  // With the setting gone, the default folder applies.
  unsetenv("VARNEX_COM_REGISTRY");
  EXPECT_EQ(ComRegistryFolder(), "/etc/varnex/com");
}

TEST_F(ComRegistryTest, UnregisteredClass) {
  EXPECT_EQ(Create(), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(object_, nullptr);
}

TEST_F(ComRegistryTest, RegistrationWritesAnAbsolutePathAndCanBeUndone) {
  std::string error;
  const std::string cwd = boost::filesystem::current_path().string();
  // A relative path with a "." part is stored resolved against the current folder.
  ASSERT_TRUE(RegisterInprocServer(kSomeClass, "lib/./server.so", error)) << error;
  EXPECT_EQ(ReadEntry(), cwd + "/lib/server.so");
  // Registering again replaces the entry.
  ASSERT_TRUE(RegisterInprocServer(kSomeClass, "/opt/other.so", error)) << error;
  EXPECT_EQ(ReadEntry(), "/opt/other.so");
  EXPECT_EQ(std::distance(boost::filesystem::directory_iterator(registry_),
                          boost::filesystem::directory_iterator()),
            1);  // no temporary file is left behind

  ASSERT_TRUE(UnregisterInprocServer(kSomeClass, error)) << error;
  EXPECT_EQ(Create(), REGDB_E_CLASSNOTREG);
  // A second unregister finds no entry and still succeeds.
  EXPECT_TRUE(UnregisterInprocServer(kSomeClass, error));
}

TEST_F(ComRegistryTest, RegistrationFailsClearlyWhenTheFolderCannotBeMade) {
  // A regular file where a folder is needed makes create_directories fail below it.
  std::ofstream(root_ + "/file") << "x";
  setenv("VARNEX_COM_REGISTRY", (root_ + "/file/registry").c_str(), 1);
  std::string error;
  EXPECT_FALSE(RegisterInprocServer(kSomeClass, "/opt/server.so", error));
  EXPECT_NE(error.find("Cannot create the registry folder"), std::string::npos) << error;
}

TEST_F(ComRegistryTest, LibraryThatCannotBeLoaded) {
  std::string error;
  // Registration does not check that the library exists. The failure appears only at creation, as
  // CO_E_DLLNOTFOUND, just as it does for a file that is not a library.
  ASSERT_TRUE(RegisterInprocServer(kSomeClass, root_ + "/missing.so", error));
  EXPECT_EQ(Create(), CO_E_DLLNOTFOUND);
  EXPECT_EQ(object_, nullptr);

  std::ofstream(root_ + "/not-a-library.so") << "text";
  ASSERT_TRUE(RegisterInprocServer(kSomeClass, root_ + "/not-a-library.so", error));
  EXPECT_EQ(Create(), CO_E_DLLNOTFOUND);
}

TEST_F(ComRegistryTest, LibraryWithoutClassObjects) {
  Dl_info info{};
  // dladdr names the shared library that holds strlen: a real library that exports no
  // DllGetClassObject.
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&std::strlen), &info), 0);
  std::string error;
  ASSERT_TRUE(RegisterInprocServer(kSomeClass, info.dli_fname, error)) << error;
  EXPECT_EQ(Create(), CO_E_ERRORINDLL);
}

TEST_F(ComRegistryTest, ContextWithoutInprocServers) {
  std::string error;
  ASSERT_TRUE(RegisterInprocServer(kSomeClass, root_ + "/missing.so", error));
  void* object = nullptr;
  // A context without the in-process bit fails before the entry is read.
  EXPECT_EQ(CoCreateInstance(kSomeClass, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown, &object),
            REGDB_E_CLASSNOTREG);
  // A null out pointer is refused before anything else.
  EXPECT_EQ(CoCreateInstance(kSomeClass, nullptr, CLSCTX_ALL, IID_IUnknown, nullptr), E_POINTER);
}

}  // namespace
}  // namespace platform
