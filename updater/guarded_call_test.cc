/*
 * Checks that Guarded passes an operation's own result through unchanged, whether success or
 * failure, and turns thrown exceptions into E_OUTOFMEMORY or E_FAIL. It also checks that
 * ReturnText refuses a null out pointer and otherwise gives back an exact copy.
 */
#include "updater/guarded_call.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>

namespace updater {
namespace {

using platform::HRESULT;

TEST(GuardedCallTest, ResultsPassAndExceptionsBecomeResults) {
  const struct {
    const char* name;
    std::function<HRESULT()> operation;
    HRESULT expected;
  } cases[] = {
      {"success", [] { return platform::S_FALSE; }, platform::S_FALSE},
      {"failure", [] { return platform::E_INVALIDARG; }, platform::E_INVALIDARG},
      {"no memory", []() -> HRESULT { throw std::bad_alloc(); }, platform::E_OUTOFMEMORY},
      {"array too long", []() -> HRESULT { throw std::bad_array_new_length(); },
       platform::E_OUTOFMEMORY},
      {"library error", []() -> HRESULT { throw std::runtime_error("x"); }, platform::E_FAIL},
      {"anything else", []() -> HRESULT { throw 7; }, platform::E_FAIL},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Guarded(c.operation), c.expected) << c.name;
  }
}

TEST(GuardedCallTest, ReturnTextHandsOutACopy) {
  EXPECT_EQ(ReturnText(L"x", nullptr), platform::E_POINTER);
  // A character outside the 16-bit range and an empty text are the two copies most likely to go
  // wrong.
  for (const std::wstring& text : {std::wstring(L"a\U0001F600b"), std::wstring()}) {
    platform::UniqueBstr out;
    ASSERT_EQ(ReturnText(text, out.Receive()), platform::S_OK);
    ASSERT_NE(out.Get(), nullptr);  // an empty text is a string, not a null
    EXPECT_EQ(platform::WideFromBstr(out.Get()), text);
  }
}

}  // namespace
}  // namespace updater
