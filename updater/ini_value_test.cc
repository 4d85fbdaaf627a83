/*
 * Sends awkward values through escape and unescape: empty, outer blanks, '%' and ';', line breaks,
 * tab and DEL, UTF-8 bytes and a literal "%41". The escaped form must contain no line break and no
 * outer blank, and unescaping must restore the value exactly.
 */
#include "updater/ini_value.h"

#include <gtest/gtest.h>

#include <string>

namespace updater {
namespace {

TEST(IniValueTest, EscapingKeepsEveryValue) {
  for (const std::string& value :
       {std::string(""), std::string("plain"), std::string("  outer blanks  "),
        std::string("100% = ;not a comment"), std::string("line\r\nbreak\tand\x7f"),
        std::string("\xc3\xa4 inner blank"), std::string("%41 stays")}) {
    const std::string escaped = EscapeIniValue(value);
    EXPECT_EQ(escaped.find_first_of("\r\n"), std::string::npos);
    // An empty value escapes to an empty text, which has no first or last character to check.
    if (!escaped.empty()) {
      EXPECT_NE(escaped.front(), ' ');
      EXPECT_NE(escaped.back(), ' ');
    }
    EXPECT_EQ(UnescapeIniValue(escaped), value);
  }
  EXPECT_EQ(UnescapeIniValue("100%"), "100%");  // a stray percent sign written by hand
}

}  // namespace
}  // namespace updater
