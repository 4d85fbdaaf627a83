// The obfuscation helper program, and the key material as the built programs carry it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "obfuscation/obscurity/obfuscation.h"
#include "testkit/run_program.h"
#include "testkit/scratch_folder.h"

namespace {

using testkit::RunProgram;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

// Used for the case whose input holds UTF-8 bytes, so the program reads its standard input as
// UTF-8.
const std::map<std::string, std::string> kUtf8Locale = {{"LC_ALL", "C.UTF-8"}};

TEST(ObfuscateProgramTest, TextFromAnotherProcessRevealsToThePassword) {
  const struct {
    std::string input;
    std::wstring password;
  } cases[] = {
      {"s3cret\n", L"s3cret"},
      {"with blank\r\n", L"with blank"},
      {"p\xc3\xa4ss", L"p\u00e4ss"},  // no line end at all
  };
  // Each case feeds the password on standard input, where a trailing LF or CRLF is not part of the
  // password. The printed text is then revealed in this process, which checks that text made by
  // another process round-trips.
  for (const auto& c : cases) {
    const auto result = RunProgram("trevalin-obfuscate", {}, c.input, kUtf8Locale);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_THAT(result.out, MatchesRegex("[A-Za-z0-9+/]+=*\n"));
    EXPECT_THAT(result.out, ::testing::Not(HasSubstr("s3cret")));
    std::wstring revealed;
    Obscurity::Obfuscation().Reveal(result.out, revealed);
    EXPECT_EQ(revealed, c.password);
  }
}

TEST(ObfuscateProgramTest, EmptyInputIsRefused) {
  // An empty input and a lone line end both count as no password: the exit code is nonzero and
  // standard output stays empty.
  for (const char* input : {"", "\n"}) {
    const auto result = RunProgram("trevalin-obfuscate", {}, input);
    EXPECT_NE(result.exitCode, 0);
    EXPECT_TRUE(result.out.empty());
    EXPECT_THAT(result.err, HasSubstr("no password"));
  }
}

TEST(ObfuscateProgramTest, AnswersHelpAndVersionAndRefusesOtherArguments) {
  const struct {
    std::vector<std::string> arguments;
    int exitCode;
    std::string out, err;  // regular expressions
  } cases[] = {
      {{"--help"}, 0, "Usage: trevalin-obfuscate < password\n(.|\n)*  --version (.|\n)*", ""},
      {{"--version"}, 0, "trevalin-obfuscate [0-9]+\\.[0-9]+\\.[0-9]+\n", ""},
      {{"--help", "--version"}, 2, "", "Usage: (.|\n)*"},
      {{"s3cret"}, 2, "", "Usage: (.|\n)*"},
  };
  // Every case offers the same password on standard input, so refusing a positional argument, or
  // the two flags together, depends on the arguments alone.
  for (const auto& c : cases) {
    const auto result = RunProgram("trevalin-obfuscate", c.arguments, "s3cret\n");
    EXPECT_EQ(result.exitCode, c.exitCode) << c.arguments[0];
    EXPECT_THAT(result.out, MatchesRegex(c.out)) << c.arguments[0];
    EXPECT_THAT(result.err, MatchesRegex(c.err)) << c.arguments[0];
  }
}

TEST(ObfuscateProgramTest, ProgramsDoNotCarryTheKeyMaterialWhole) {
  const std::string hex = TREVALIN_KEY_MATERIAL_HEX;
  std::string raw;
  // Turns each pair of hex digits into one byte.
  for (std::size_t i = 0; i < hex.size(); i += 2) raw += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  for (const std::string& path :
       {testkit::ProgramPath("trevalin-obfuscate"), std::string(TREVALIN_OBSCURITY_LIBRARY)}) {
    const std::string binary = testkit::ReadBytes(path);
    ASSERT_FALSE(binary.empty()) << path;
    // Neither the first twelve bytes nor the same span written as hex text may appear in the
    // program or in the library.
    EXPECT_EQ(binary.find(raw.substr(0, 12)), std::string::npos) << path;
    EXPECT_EQ(binary.find(hex.substr(0, 24)), std::string::npos) << path;
  }
}

}  // namespace
