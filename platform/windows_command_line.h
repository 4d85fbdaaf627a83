// Command lines as Windows programs read them (CommandLineToArgvW and the C run-time's rules):
// one function that quotes an argument so that it arrives as exactly itself, and a splitter that
// reads a command line back the way the target does.
#pragma once

#include <string>
#include <vector>

namespace platform {

// The argument as it must stand in a command line to be read back whole: unchanged when it holds
// no blank, tab, line break or double quote and is not empty; else in double quotes, with the
// backslashes before a double quote (or before the closing quote) doubled and each double quote
// preceded by a backslash. Percent signs mean nothing to CreateProcessW and stay as they are.
std::wstring QuoteWindowsArgument(const std::wstring& argument);

// The program in double quotes (a Windows file name holds none) followed by each argument,
// quoted as above and preceded by one blank.
std::wstring MakeWindowsCommandLine(const std::wstring& program,
                                    const std::vector<std::wstring>& arguments);

// Splits a command line as CommandLineToArgvW does: first the program name (which ends at the
// next double quote when it starts with one, else at the first blank or tab), then the arguments.
std::vector<std::wstring> SplitWindowsCommandLine(const std::wstring& commandLine);

}  // namespace platform
