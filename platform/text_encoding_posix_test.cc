// The narrow charset on POSIX hosts is the C library's locale charset.
#include "platform/text_encoding.h"

#include <gtest/gtest.h>

#include <clocale>

namespace platform {
namespace {

TEST(TextEncodingTest, LocaleCharsetConversionMarksWhatItCannotHold) {
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  EXPECT_EQ(AnsiFromWide(L"p\u00e4ss"), "p\xc3\xa4ss");
  EXPECT_EQ(WideFromAnsi("p\xc3\xa4ss\xff"), L"p\u00e4ss?");
  std::setlocale(LC_CTYPE, "C");
  EXPECT_EQ(AnsiFromWide(L"p\u00e4ss"), "p?ss");
}

}  // namespace
}  // namespace platform
