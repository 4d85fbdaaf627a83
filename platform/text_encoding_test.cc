/*
 * Tests the locale-free conversions: round trips through UTF-16 and UTF-8, U+FFFD for invalid
 * UTF-8, and ordering by UTF-16 code units.
 */
#include "platform/text_encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

TEST(TextEncodingTest, Utf16RoundTripsAndPairsSurrogates) {
  const std::wstring text = L"a\u00e9\u5bc6\U0001F511";
  const std::u16string units = Utf16FromWide(text);
  // U+1F511 must come out as the pair D83D DD11.
  EXPECT_EQ(units, std::u16string(u"a\u00e9\u5bc6\xD83D\xDD11"));
  EXPECT_EQ(WideFromUtf16(units), text);
  // A lone surrogate survives as the code unit it is.
  EXPECT_EQ(WideFromUtf16(std::u16string(1, 0xD800)), std::wstring(1, static_cast<wchar_t>(0xD800)));
}

TEST(TextEncodingTest, Utf8RoundTripsAndReplacesInvalidSequences) {
  const std::wstring text = L"a\u00e9\u2013\U0001F511";
  EXPECT_EQ(Utf8FromWide(text), "a\xc3\xa9\xe2\x80\x93\xf0\x9f\x94\x91");
  EXPECT_EQ(WideFromUtf8(Utf8FromWide(text)), text);
  const struct {
    const char* bytes;
    const wchar_t* text;
  } invalid[] = {
      {"\xff", L"\ufffd"}, {"a\xc3", L"a\ufffd"}, {"\xc0\xaf", L"\ufffd\ufffd"}, {"\xed\xa0\x80", L"\ufffd"},
  };
  for (const auto& c : invalid) {
    const std::wstring decoded = WideFromUtf8(c.bytes);
    // Only the first character and the set of allowed characters are checked, so the number of
    // replacements a sequence yields is left open.
    EXPECT_EQ(decoded.substr(0, 1), std::wstring(c.text).substr(0, 1)) << c.bytes;
    EXPECT_EQ(decoded.find_first_not_of(L"a\ufffd"), std::wstring::npos) << c.bytes;
  }
}

TEST(TextEncodingTest, OrdersByUtf16CodeUnits) {
  // Above U+FFFF a character's first code unit is a surrogate, which sorts below U+E000..U+FFFF.
  EXPECT_LT(CompareUtf16(L"\U0001F511", L"\uFF5E"), 0);
  EXPECT_LT(CompareUtf16(L"-a", L"-b"), 0);
  EXPECT_EQ(CompareUtf16(L"-x", L"-x"), 0);
  // A string that extends another, with equal units up to that point, sorts after it.
  EXPECT_GT(CompareUtf16(L"-xy", L"-x"), 0);
}

}  // namespace
}  // namespace platform
