#include "obfuscation/obscurity/obfuscation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "obfuscation/obscurity/base64.h"
#include "obfuscation/obscurity/containers_fixture.h"
#include "obfuscation/obscurity/obscurity_exception.h"

namespace Obscurity {
namespace {

using ::testing::EndsWith;
using ::testing::Not;

std::string Base64(const Bytes& bytes) {
  std::string text(Base64EncodedLength(bytes.size()), '\0');
  std::size_t written = text.size();
  Base64Encode(bytes.data(), bytes.size(), text.data(), &written);
  return text;
}

std::string RevealFailure(const std::string& text) {
  try {
    std::wstring plain;
    // The wide-output Reveal is used, so any failure comes from decoding or revealing.
    Obfuscation().Reveal(text, plain);
  } catch (const std::exception& error) {
    return error.what();
  }
  return "no exception";
}

TEST(Base64Test, EncodesWithPadding) {
  const struct {
    const char* bytes;
    const char* text;
  } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}};
  for (const auto& c : cases) EXPECT_EQ(Base64(ToBytes(c.bytes)), c.text);
}

TEST(Base64Test, DecoderSkipsForeignCharactersAndCountsGroups) {
  const struct {
    const char* text;
    const char* bytes;
  } cases[] = {
      {"Zm9v", "foo"},  {"Zm9vYg==", "foob"}, {" Z m\r\n9v\t", "foo"}, {"\"Zm8=\"", "fo"},
      {"Zm8", "fo"},    {"Z", ""},            {"Z=m=9=v", "foo"},    {"Zm9vY", "foo"},
  };
  for (const auto& c : cases) {
    std::string out(16, '\0');
    std::size_t length = out.size();
    ASSERT_TRUE(Base64Decode(c.text, std::strlen(c.text), reinterpret_cast<unsigned char*>(out.data()), &length));
    EXPECT_EQ(out.substr(0, length), c.bytes) << c.text;
  }
}

TEST(ObfuscationTest, TextLengthFollowsPasswordLength) {
  const struct {
    const wchar_t* password;
    std::size_t length;
    const char* ending;
  } cases[] = {{L"abc", 24, ""}, {L"abcd", 36, "="}, {L"abcdefg", 36, "="}, {L"abcdefgh", 48, "=="}};
  for (const auto& c : cases) {
    std::string text;
    Obfuscation().Obscure(std::wstring(c.password), text);
    EXPECT_EQ(text.size(), c.length) << text;
    const std::string ending = c.ending;
    EXPECT_THAT(text, EndsWith(ending));
    // This rules out an extra "=", so the padding count is exact.
    EXPECT_THAT(text, Not(EndsWith("=" + ending)));
  }
}

TEST(ObfuscationTest, EveryFormRoundTrips) {
  Obfuscation obfuscation;
  // Latin, CJK and a character beyond the basic plane (a surrogate pair in UTF-16).
  const std::wstring password = L"p\u00e4ss \u5bc6\u7801 \U0001F511!";

  std::string narrowText;
  obfuscation.Obscure(password, narrowText);
  std::wstring revealed;
  obfuscation.Reveal(narrowText, revealed);
  EXPECT_EQ(revealed, password);

  std::wstring wideText;
  obfuscation.Obscure(password, wideText);
  EXPECT_EQ(wideText, std::wstring(wideText.begin(), wideText.end()));
  obfuscation.Reveal(wideText, revealed);
  EXPECT_EQ(revealed, password);

  std::string bytes;
  obfuscation.Obscure(std::string("raw\xff bytes"), narrowText);
  obfuscation.Reveal(narrowText, bytes);
  EXPECT_EQ(bytes, "raw\xff bytes");
}

TEST(ObfuscationTest, PlaintextIsUtf16LittleEndian) {
  Obfuscation obfuscation;
  std::string text, bytes;
  obfuscation.Obscure(std::wstring(L"A\u00e9\U0001F511"), text);
  obfuscation.Reveal(text, bytes);
  // 'A' is 41 00 and é is E9 00. U+1F511 is the surrogate pair D83D DD11, which is 3D D8 11 DD
  // little-endian.
  EXPECT_EQ(bytes, std::string("A\0\xe9\0\x3d\xd8\x11\xdd", 8));

  // Three bytes read as UTF-16 give one code unit; the odd byte is dropped.
  std::wstring wide;
  obfuscation.Obscure(std::string("abc"), text);
  obfuscation.Reveal(text, wide);
  // 'a' is the low byte and 'b' the high byte, giving 0x6261. The odd 'c' is dropped.
  EXPECT_EQ(wide, std::wstring(1, static_cast<wchar_t>(0x6261)));
}

TEST(ObfuscationTest, RevealIgnoresLayoutCharacters) {
  Obfuscation obfuscation;
  std::string text;
  obfuscation.Obscure(std::wstring(L"secret"), text);
  // Wraps the text in quotes and puts a space, CR, LF and tab in its middle.
  const std::string decorated = "\"" + text.substr(0, 10) + " \r\n\t" + text.substr(10) + "\"";
  std::wstring revealed;
  obfuscation.Reveal(decorated, revealed);
  EXPECT_EQ(revealed, L"secret");
}

TEST(ObfuscationTest, RevealFailuresNameTheirCause) {
  const Bytes salt = {8, 7, 6, 5, 4, 3, 2, 1};
  const std::string emptyPlaintext = Base64(MakeContainer({}, salt, BuiltInKeyMaterial()));
  EXPECT_EQ(RevealFailure(""), "Obscure:Not enough data to perform decryption");
  // Whitespace alone decodes to nothing, the same as an empty text.
  EXPECT_EQ(RevealFailure("  \n "), "Obscure:Not enough data to perform decryption");
  // The first byte is 5, not 7, and the message reports that identifier.
  EXPECT_EQ(RevealFailure(Base64({5, 8, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10})), "Obscure:Invalid algorithm ident=5");
  EXPECT_EQ(RevealFailure(emptyPlaintext), "Revealed name length is zero");
}

}  // namespace
}  // namespace Obscurity
