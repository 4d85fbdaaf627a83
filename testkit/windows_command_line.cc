/*
 * DecodeScript turns the bytes of a written script into text. EvaluateRunLine then reads one run
 * statement of that text, folding its joined terms from left to right into a single string.
 */
#include "testkit/windows_command_line.h"

#include <cwctype>

#include "platform/text_encoding.h"

namespace testkit {

namespace {

void SkipBlanks(const std::wstring& text, std::size_t& i) {
  while (i < text.size() && text[i] == L' ') ++i;
}

bool IsNamePart(wchar_t c) { return std::iswalnum(static_cast<wint_t>(c)) || c == L'_'; }

}  // namespace

std::optional<std::wstring> EvaluateRunLine(const std::wstring& line,
                                            const std::map<std::wstring, std::wstring>& variables) {
  const std::wstring statement = L"wshShell.run ";
  if (line.compare(0, statement.size(), statement) != 0) return std::nullopt;
  std::size_t i = statement.size();
  std::wstring value;
  // Each pass reads one term, then either finds a + and loops for the next term or checks the
  // ending. Example: with dir mapped to "x", the expression "C:\p" + dir,, true gives C:\px.
  for (;;) {
    SkipBlanks(line, i);
    if (i >= line.size()) return std::nullopt;
    if (line[i] == L'"') {
      for (++i;; ++i) {
        if (i >= line.size()) return std::nullopt;
        if (line[i] != L'"') {
          value += line[i];
        } else if (i + 1 < line.size() && line[i + 1] == L'"') {
          value += L'"';
          ++i;
        } else {
          ++i;
          break;
        }
      }
    } else if (line.compare(i, 4, L"Chr(") == 0) {
      const std::size_t close = line.find(L')', i);
      if (close == std::wstring::npos) return std::nullopt;
      value += static_cast<wchar_t>(std::stoi(line.substr(i + 4, close - i - 4)));
      i = close + 1;
    } else {
      const std::size_t start = i;
      while (i < line.size() && IsNamePart(line[i])) ++i;
      const auto found = variables.find(line.substr(start, i - start));
      if (found == variables.end()) return std::nullopt;
      value += found->second;
    }
    SkipBlanks(line, i);
    if (i < line.size() && line[i] == L'+') {
      ++i;
      continue;
    }
    // The rest of the line must be exactly ",, true". Any other tail, trailing blanks included,
    // yields nothing.
    return line.substr(i) == L",, true" ? std::optional<std::wstring>(value) : std::nullopt;
  }
}

std::wstring DecodeScript(const std::string& bytes) {
  if (bytes.compare(0, 2, "\xFF\xFE") != 0) return std::wstring(bytes.begin(), bytes.end());
  std::u16string units;
  // Units are read low byte first, so the pair 0x34, 0x12 gives 0x1234. A trailing odd byte is
  // dropped.
  for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
    units += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                   static_cast<unsigned char>(bytes[i + 1]) << 8);
  }
  return platform::WideFromUtf16(units);
}

}  // namespace testkit
