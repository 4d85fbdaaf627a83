/*
 * Writes and reads the launcher's data file: a header line, then one key-and-value line per item,
 * each ended by CR LF. Values go through Escaped on the way out and Unescaped on the way in, so
 * each stays on a single line and the parser can split on line feeds alone. FormatLauncherData
 * writes the setup arguments first, then each Retarget run as a wait line followed by its
 * arguments, then the optional removal line. ParseLauncherData depends on that order, because a
 * Retarget argument joins the run opened by the latest wait line.
 */
#include "launcher/launcher_data.h"

#include <cstdio>

#include "platform/text_encoding.h"

namespace launcher {

const wchar_t kLauncherProgramName[] = L"TrevalinLauncher.exe";
const wchar_t kLauncherDataName[] = L"TrevalinLauncher.txt";

namespace {

// The first line must match this text exactly; any other text, including another number at its
// end, makes the parser refuse the file.
const char kHeader[] = "trevalin-launcher-data 1";
const char kSetup[] = "setup";
const char kSetupSecret[] = "setup-secret";
const char kRetargetWait[] = "retarget-wait";
const char kRetarget[] = "retarget";
const char kRetargetSecret[] = "retarget-secret";
// Written as a bare line with no value, so the parser tests for it before splitting at the first
// blank.
const char kRemoveRetarget[] = "remove-retarget";

// A backslash and every control character are written as escapes, so that a value is always
// one line of the file and reads back to the same characters.
std::string Escaped(const std::wstring& value) {
  // Works on the UTF-8 bytes, so bytes above 0x7f pass through and only the backslash, bytes below
  // 0x20 and 0x7f change. Example: a line feed becomes \x0a, and a value already holding \x41
  // becomes \\x41.
  const std::string text = platform::Utf8FromWide(value);
  std::string out;
  for (unsigned char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20 || c == 0x7f) {
      char escape[5];
      // Lowercase hex, the only form HexDigit reads back; the four characters and the terminator
      // fill the five bytes.
      std::snprintf(escape, sizeof escape, "\\x%02x", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Uppercase digits answer -1, so an escape written with them counts as broken.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool Unescaped(const std::string& text, std::wstring& value) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
    } else if (i + 1 < text.size() && text[i + 1] == '\\') {
      out += '\\';
      ++i;
    } else if (i + 3 < text.size() && text[i + 1] == 'x' && HexDigit(text[i + 2]) >= 0 &&
               HexDigit(text[i + 3]) >= 0) {
      out += static_cast<char>(HexDigit(text[i + 2]) * 16 + HexDigit(text[i + 3]));
      i += 3;
    } else {
      return false;
    }
  }
  // Converted once over the whole decoded byte string, so multibyte UTF-8 characters that passed
  // through unescaped are joined back into wide characters.
  value = platform::WideFromUtf8(out);
  return true;
}

void AddLine(std::string& out, const char* key, const std::string& value) {
  out += key;
  out += ' ';
  out += value;
  out += "\r\n";
}

void AddArgument(std::string& out, const LauncherArgument& argument, const char* plain,
                 const char* secret) {
  AddLine(out, argument.secret ? secret : plain, Escaped(argument.value));
}

}  // namespace

std::string FormatLauncherData(const LauncherData& data) {
  // The header is written even for empty data, so an empty LauncherData gives one line that still
  // parses.
  std::string out = std::string(kHeader) + "\r\n";
  for (const LauncherArgument& argument : data.setupArguments) {
    AddArgument(out, argument, kSetup, kSetupSecret);
  }
  for (const RetargetRun& run : data.retargetRuns) {
    // The wait line opens a run; a run without arguments is just this line.
    AddLine(out, kRetargetWait, std::to_string(run.waitMilliseconds));
    for (const LauncherArgument& argument : run.arguments) {
      AddArgument(out, argument, kRetarget, kRetargetSecret);
    }
  }
  if (data.removeRetarget) out += std::string(kRemoveRetarget) + "\r\n";
  return out;
}

bool ParseLauncherData(const std::string& bytes, LauncherData& data, std::string& error) {
  // Lines are read into a local copy that replaces data only at the end, so a refusal at any line
  // leaves the caller's data as it was.
  LauncherData read;
  std::size_t start = 0;
  std::size_t number = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    // A last line without a line feed is still read, while a final line feed ends the loop without
    // an extra empty line, because start then equals the size.
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(start, end - start);
    start = end + 1;
    ++number;
    // Only one trailing CR is dropped, so bare line feeds read the same; a CR inside a value
    // cannot occur, since Escaped writes it as \x0d.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string where = "line " + std::to_string(number) + ": ";
    if (number == 1) {
      if (line != kHeader) {
        error = "not a launcher data file (its first line is not \"" + std::string(kHeader) + "\")";
        return false;
      }
      continue;
    }
    if (line == kRemoveRetarget) {
      read.removeRetarget = true;
      continue;
    }
    const std::size_t blank = line.find(' ');
    if (blank == std::string::npos) {
      error = where + "no value";
      return false;
    }
    const std::string key = line.substr(0, blank);
    const std::string text = line.substr(blank + 1);
    if (key == kRetargetWait) {
      // At most seven digits keeps the value below ten million, so stoul cannot throw and the cast
      // cannot overflow. A sign, a blank or empty text is refused; for example, 99999999 has eight
      // digits and fails.
      if (text.empty() || text.size() > 7 ||
          text.find_first_not_of("0123456789") != std::string::npos) {
        error = where + "the wait is not a number of milliseconds";
        return false;
      }
      read.retargetRuns.push_back(RetargetRun{static_cast<unsigned>(std::stoul(text)), {}});
      continue;
    }
    LauncherArgument argument;
    // The value is decoded before its key is looked at, so an unknown key whose value has a broken
    // escape is reported as a broken escape.
    if (!Unescaped(text, argument.value)) {
      error = where + "a broken escape";
      return false;
    }
    if (key == kSetup || key == kSetupSecret) {
      argument.secret = key == kSetupSecret;
      read.setupArguments.push_back(argument);
    } else if (key == kRetarget || key == kRetargetSecret) {
      if (read.retargetRuns.empty()) {
        error = where + "a Retarget argument before any Retarget run";
        return false;
      }
      argument.secret = key == kRetargetSecret;
      read.retargetRuns.back().arguments.push_back(argument);
    } else {
      error = where + "unknown item \"" + key + "\"";
      return false;
    }
  }
  // Only empty input gets here with no line read; a file holding just the header passes with empty
  // data.
  if (number == 0) {
    error = "the file is empty";
    return false;
  }
  data = read;
  return true;
}

}  // namespace launcher
