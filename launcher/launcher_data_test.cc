/*
 * Checks that FormatLauncherData and ParseLauncherData carry values holding quotes, backslashes,
 * control characters, line breaks, percent signs and characters beyond the basic plane through
 * unchanged. It also checks that bare line feeds are accepted, and that every input the formatter
 * would not write is refused with a reason while the target data stays as it was.
 */
#include "launcher/launcher_data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace launcher {
namespace {

// Values a package may carry in any of its places.
const std::vector<std::wstring> kHostileValues = {
    L"",
    L"plain",
    L"two words",
    L"say \"hi\"",
    L"\"",
    L"\\\\server\\share\\",
    L"ends with backslash quote \\\"",
    L"%PATH% and %TEMP%",
    L"line\nbreak",
    L"carriage\r\nreturn",
    L"tab\tand\x01control\x1f and delete\x7f",
    L"\\x41 looks like an escape",
    L"setup looks like a key",
    L"p\u00e4ss w\u00f6rd \u20ac \u0416 \U0001F511",
    L" leading and trailing ",
    L"=+/ base64 text==",
};

// Each value appears twice among the setup arguments, once plain and once secret. The two filled
// Retarget runs set the secret flag by value length in opposite ways, so both keys of each pair
// get written. The third run has no arguments, which covers a wait line standing alone.
LauncherData HostileData() {
  LauncherData data;
  for (const std::wstring& value : kHostileValues) {
    data.setupArguments.push_back({value, false});
    data.setupArguments.push_back({value, true});
  }
  RetargetRun first{45000, {}};
  RetargetRun second{500, {}};
  for (const std::wstring& value : kHostileValues) {
    first.arguments.push_back({value, value.size() % 2 == 0});
    second.arguments.push_back({value, value.size() % 2 == 1});
  }
  data.retargetRuns = {first, second, RetargetRun{0, {}}};
  data.removeRetarget = true;
  return data;
}

TEST(LauncherDataTest, EveryValueReadsBackAsWritten) {
  const LauncherData written = HostileData();
  const std::string bytes = FormatLauncherData(written);
  LauncherData read;
  std::string error;
  ASSERT_TRUE(ParseLauncherData(bytes, read, error)) << error;
  EXPECT_TRUE(read == written);

  // No value leaves its line, whatever it holds.
  std::size_t lines = 0;
  for (std::size_t at = 0; (at = bytes.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
  // The header, one line per setup argument, three wait lines, one line per argument of the two
  // filled runs, and the removal line: 1 + 32 + 3 + 32 + 1 = 69. A value that let a CR LF through
  // would raise the count.
  const std::size_t items = 1 + written.setupArguments.size() + 3 +
                            2 * kHostileValues.size() + 1;
  EXPECT_EQ(lines, items);
  // The first line feed must directly follow the first CR, so the header does not end with a bare
  // line feed.
  EXPECT_EQ(bytes.find('\n'), bytes.find("\r\n") + 1);
}

TEST(LauncherDataTest, EmptyDataAndLineFeedsAlone) {
  LauncherData read;
  // Setting a field beforehand shows that a successful parse replaces the whole target rather than
  // merging into it.
  read.removeRetarget = true;
  std::string error;
  ASSERT_TRUE(ParseLauncherData(FormatLauncherData(LauncherData()), read, error)) << error;
  EXPECT_TRUE(read == LauncherData());
  // Only the first blank separates key and value, so "setup a b" gives the single value "a b".
  ASSERT_TRUE(ParseLauncherData("trevalin-launcher-data 1\nsetup a b\n", read, error)) << error;
  ASSERT_EQ(read.setupArguments.size(), 1u);
  EXPECT_EQ(read.setupArguments[0].value, L"a b");
}

TEST(LauncherDataTest, AnythingTheWriterDoesNotWriteIsRefused) {
  const struct {
    std::string bytes;
    std::string reason;
  } cases[] = {
      {"", "empty"},
      {"setup a\r\n", "not a launcher data file"},
      {"trevalin-launcher-data 2\r\nsetup a\r\n", "not a launcher data file"},
      {"trevalin-launcher-data 1\r\nrun cmd.exe\r\n", "line 2: unknown item \"run\""},
      {"trevalin-launcher-data 1\r\nsetup\r\n", "line 2: no value"},
      {"trevalin-launcher-data 1\r\n\r\n", "line 2: no value"},
      {"trevalin-launcher-data 1\r\nsetup a\\b\r\n", "line 2: a broken escape"},
      {"trevalin-launcher-data 1\r\nsetup a\\x4\r\n", "line 2: a broken escape"},
      {"trevalin-launcher-data 1\r\nsetup a\\\r\n", "line 2: a broken escape"},
      {"trevalin-launcher-data 1\r\nretarget x\r\n", "before any Retarget run"},
      {"trevalin-launcher-data 1\r\nretarget-wait -5\r\n", "not a number"},
      {"trevalin-launcher-data 1\r\nretarget-wait 99999999\r\n", "not a number"},
      {"trevalin-launcher-data 1\r\nretarget-wait \r\n", "not a number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    LauncherData data;
    data.setupArguments.push_back({L"kept", false});
    std::string error;
    // Every case starts from data holding one argument, and the size check after the call shows
    // that a refusal never touches it.
    EXPECT_FALSE(ParseLauncherData(c.bytes, data, error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    ASSERT_EQ(data.setupArguments.size(), 1u) << "the data was changed";
  }
}

}  // namespace
}  // namespace launcher
