// The quoting and the splitter agree, and on Windows both agree with CommandLineToArgvW: every
// value of the table comes back as exactly one argument, whatever it holds.
#include "platform/windows_command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#endif

namespace platform {
namespace {

struct QuotingCase {
  std::wstring argument;
  std::wstring quoted;
};

const QuotingCase kQuotingCases[] = {
    {L"plain", L"plain"},
    {L"", L"\"\""},
    {L"two words", L"\"two words\""},
    {L"tab\there", L"\"tab\there\""},
    {L"say \"hi\"", L"\"say \\\"hi\\\"\""},
    {L"\"", L"\"\\\"\""},
    {L"\"\"\"", L"\"\\\"\\\"\\\"\""},
    // Backslashes mean nothing except before a quote.
    {L"C:\\Program Files\\Varnex", L"\"C:\\Program Files\\Varnex\""},
    {L"\\\\server\\share", L"\\\\server\\share"},
    {L"\\\\server\\share\\", L"\\\\server\\share\\"},
    {L"\\\\server\\my share\\", L"\"\\\\server\\my share\\\\\""},
    {L"a\\\\\"b", L"\"a\\\\\\\\\\\"b\""},
    {L"ends with \\\\", L"\"ends with \\\\\\\\\""},
    {L"%PATH%", L"%PATH%"},
    {L"%TEMP% and %PATH%", L"\"%TEMP% and %PATH%\""},
    {L"line\nbreak", L"\"line\nbreak\""},
    {L"carriage\rreturn", L"carriage\rreturn"},
    {L"p\u00e4ss w\u00f6rd \u20ac", L"\"p\u00e4ss w\u00f6rd \u20ac\""},
    {L"\u0416\u0436", L"\u0416\u0436"},
    {L"^&|<>()!", L"^&|<>()!"},
    {L" leading and trailing ", L"\" leading and trailing \""},
};

TEST(WindowsCommandLineTest, ArgumentsAreQuotedByTheWindowsRules) {
  for (const QuotingCase& c : kQuotingCases) {
    EXPECT_EQ(QuoteWindowsArgument(c.argument), c.quoted);
  }
}

// What the target reads back from the line the quoting made.
std::vector<std::wstring> TargetSplit(const std::wstring& line) {
#ifdef _WIN32
  int count = 0;
  LPWSTR* parts = CommandLineToArgvW(line.c_str(), &count);
  std::vector<std::wstring> arguments;
  if (parts == nullptr) return arguments;
  for (int i = 0; i < count; ++i) arguments.emplace_back(parts[i]);
  LocalFree(parts);
  return arguments;
#else
  return SplitWindowsCommandLine(line);
#endif
}

TEST(WindowsCommandLineTest, EveryValueArrivesAsExactlyOneArgument) {
  std::vector<std::wstring> all;
  for (const QuotingCase& c : kQuotingCases) {
    const std::vector<std::wstring> expected = {L"C:\\Temp dir\\setup.exe", c.argument, L"last"};
    const std::wstring line =
        MakeWindowsCommandLine(expected[0], {c.argument, L"last"});
    EXPECT_EQ(TargetSplit(line), expected);
    EXPECT_EQ(SplitWindowsCommandLine(line), expected);
    all.push_back(c.argument);
  }
  // All of them in one line, as a setup program gets its options and the package's arguments.
  const std::wstring line = MakeWindowsCommandLine(L"C:\\setup.exe", all);
  std::vector<std::wstring> expected = {L"C:\\setup.exe"};
  expected.insert(expected.end(), all.begin(), all.end());
  EXPECT_EQ(TargetSplit(line), expected);
  EXPECT_EQ(SplitWindowsCommandLine(line), expected);
}

// Lines that no quoting of ours makes, as a package's own arguments may arrive: the splitter
// reads them as the target does.
TEST(WindowsCommandLineTest, SplitterReadsForeignLinesAsTheTargetDoes) {
  const std::wstring lines[] = {
      L"prog.exe a b",
      L"\"C:\\a b\\prog.exe\" \"first arg\" second",
      L"prog.exe   spaced\t\ttabs  ",
      L"prog.exe a\\\\\\\"b \"c\\\\\" d",
      L"prog.exe \"un\"quoted\" rest",
      L"prog.exe \"\"\"triple\"\"\" \"\" x",
      L"prog.exe \"open to the end",
      L"prog.exe trailing\\",
      L"\"C:\\quoted\"rest arg",
  };
  for (const std::wstring& line : lines) {
    const std::vector<std::wstring> split = SplitWindowsCommandLine(line);
    ASSERT_FALSE(split.empty());
#ifdef _WIN32
    EXPECT_EQ(split, TargetSplit(line));
#endif
  }
  EXPECT_EQ(SplitWindowsCommandLine(L"prog.exe \"\"\"triple\"\"\" \"\" x"),
            (std::vector<std::wstring>{L"prog.exe", L"\"triple\"", L"", L"x"}));
  EXPECT_EQ(SplitWindowsCommandLine(L"prog.exe a\\\\\\\"b \"c\\\\\" d"),
            (std::vector<std::wstring>{L"prog.exe", L"a\\\"b", L"c\\", L"d"}));
}

}  // namespace
}  // namespace platform
