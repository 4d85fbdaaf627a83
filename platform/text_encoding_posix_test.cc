// The narrow charset on POSIX hosts is the C library's locale charset.
#include "platform/text_encoding.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace platform {
namespace {

// Text is never changed on its way: what the charset cannot carry is an error that names the
// character or byte, not the text.
TEST(TextEncodingTest, LocaleCharsetConversionRefusesWhatItCannotHold) {
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  EXPECT_EQ(AnsiFromWide(L"p\u00e4ss"), "p\xc3\xa4ss");
  EXPECT_EQ(WideFromAnsi("p\xc3\xa4ss"), L"p\u00e4ss");
  const struct {
    const char* bytes;
    const char* message;
  } unreadable[] = {
      {"p\xc3\xa4ss\xff", "Byte 0xFF at position 6 cannot be read"},
      {"cut \xc3", "Byte 0xC3 at position 5 cannot be read"},
      {"\xc0\xafsecret", "Byte 0xC0 at position 1 cannot be read"},
  };
  for (const auto& c : unreadable) {
    try {
      WideFromAnsi(c.bytes);
      ADD_FAILURE() << c.message;
    } catch (const TextConversionError& error) {
      EXPECT_EQ(std::string(error.what()).rfind(c.message, 0), 0u) << error.what();
      EXPECT_EQ(std::string(error.what()).find("secret"), std::string::npos);
    }
  }
  std::setlocale(LC_CTYPE, "C");
  try {
    AnsiFromWide(L"p\u00e4ss");
    ADD_FAILURE() << "no error";
  } catch (const TextConversionError& error) {
    EXPECT_EQ(std::string(error.what()),
              "Character U+00E4 at position 2 cannot be written in the locale's character set "
              "(ANSI_X3.4-1968)");
  }
  EXPECT_THROW(WideFromAnsi("p\xc3\xa4ss"), TextConversionError);
  std::setlocale(LC_CTYPE, "C.UTF-8");
}

// The plain C locale (cron, CI) means UTF-8; a locale the environment chose otherwise stays.
TEST(TextEncodingTest, PlainLocaleBecomesUtf8) {
  const std::string saved = std::setlocale(LC_CTYPE, nullptr);
  for (const char* plain : {"C", "POSIX"}) {
    ASSERT_NE(std::setlocale(LC_CTYPE, plain), nullptr);
    UseUtf8InPlainLocale();
    EXPECT_EQ(AnsiFromWide(L"a\u00e4\u65e5b"), "a\xc3\xa4\xe6\x97\xa5" "b") << plain;
  }
  if (std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr) {
    UseUtf8InPlainLocale();
    EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C.UTF-8");
  }
  std::setlocale(LC_CTYPE, saved.c_str());
}

}  // namespace
}  // namespace platform
