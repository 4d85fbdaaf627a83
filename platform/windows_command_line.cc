#include "platform/windows_command_line.h"

namespace platform {

namespace {

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

}  // namespace

std::wstring QuoteWindowsArgument(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    return argument;
  }
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count only before a double quote; there each one needs a partner.
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  // The closing quote must not be taken as one escaped by the value's last backslashes.
  quoted.append(backslashes * 2, L'\\');
  quoted += L'"';
  return quoted;
}

std::wstring MakeWindowsCommandLine(const std::wstring& program,
                                    const std::vector<std::wstring>& arguments) {
  std::wstring line = L"\"" + program + L"\"";
  for (const std::wstring& argument : arguments) line += L" " + QuoteWindowsArgument(argument);
  return line;
}

std::vector<std::wstring> SplitWindowsCommandLine(const std::wstring& commandLine) {
  std::vector<std::wstring> arguments;
  std::size_t at = 0;
  const std::size_t size = commandLine.size();

  // The program name knows no escapes: a quote runs to the next quote.
  std::wstring program;
  if (at < size && commandLine[at] == L'"') {
    const std::size_t end = commandLine.find(L'"', at + 1);
    program = commandLine.substr(at + 1, end == std::wstring::npos ? std::wstring::npos
                                                                    : end - at - 1);
    at = end == std::wstring::npos ? size : end + 1;
  } else {
    while (at < size && !IsBlank(commandLine[at])) program += commandLine[at++];
  }
  arguments.push_back(program);
  while (at < size && IsBlank(commandLine[at])) ++at;

  // The arguments: quotes group and disappear, "\"" gives a quote, three quotes in a row give one.
  std::wstring current;
  bool started = false;
  int quotes = 0;  // odd while inside quotes
  std::size_t backslashes = 0;
  while (at < size) {
    const wchar_t c = commandLine[at];
    if (IsBlank(c) && quotes == 0) {
      arguments.push_back(current);
      current.clear();
      started = false;
      backslashes = 0;
      while (at < size && IsBlank(commandLine[at])) ++at;
      continue;
    }
    started = true;
    if (c == L'\\') {
      current += c;
      ++backslashes;
      ++at;
      continue;
    }
    if (c == L'"') {
      current.resize(current.size() - backslashes / 2);
      if (backslashes % 2 == 0) {
        ++quotes;
      } else {
        current.back() = L'"';
      }
      backslashes = 0;
      ++at;
      while (at < size && commandLine[at] == L'"') {
        if (++quotes == 3) {
          current += L'"';
          quotes = 0;
        }
        ++at;
      }
      if (quotes == 2) quotes = 0;
      continue;
    }
    current += c;
    backslashes = 0;
    ++at;
  }
  if (started) arguments.push_back(current);
  return arguments;
}

}  // namespace platform
