// The narrow charset on the target is the thread's ANSI code page, which follows the thread's
// locale rather than the system's.
#include "platform/text_encoding.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace platform {
namespace {

// Sets the calling thread's locale for the life of the object.
class ThreadLocale {
 public:
  explicit ThreadLocale(LANGID language)
      : previous_(GetThreadLocale()), set_(SetThreadLocale(MAKELCID(language, SORT_DEFAULT))) {}
  ~ThreadLocale() { SetThreadLocale(previous_); }
  ThreadLocale(const ThreadLocale&) = delete;
  ThreadLocale& operator=(const ThreadLocale&) = delete;
  bool Set() const { return set_; }

 private:
  LCID previous_;
  bool set_;
};

TEST(TextEncodingWin32Test, NarrowTextsUseTheThreadCodePage) {
  {
    const ThreadLocale russian(MAKELANGID(LANG_RUSSIAN, SUBLANG_RUSSIAN_RUSSIA));
    ASSERT_TRUE(russian.Set());
    EXPECT_EQ(AnsiFromWide(L"\u0416\u0436"), "\xC6\xE6");  // code page 1251
    EXPECT_EQ(WideFromAnsi("\xC6\xE6"), L"\u0416\u0436");
  }
  {
    const ThreadLocale english(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    ASSERT_TRUE(english.Set());
    EXPECT_EQ(AnsiFromWide(L"p\u00e4ss"), "p\xe4ss");  // code page 1252
    EXPECT_EQ(WideFromAnsi("p\xe4ss"), L"p\u00e4ss");
    // What the code page cannot hold becomes its default character.
    EXPECT_EQ(AnsiFromWide(L"\u0416-\u5bc6"), "?-?");
  }
  EXPECT_EQ(AnsiFromWide(L""), "");
  EXPECT_EQ(WideFromAnsi(""), L"");
}

}  // namespace
}  // namespace platform
