/*
 * Percent-escapes text values for an INI file and undoes the escaping. EscapeIniValue writes '%'
 * and two uppercase hex digits for '%', for control bytes and DEL, and for blanks before the first
 * or after the last non-blank. Every other byte, including UTF-8 bytes, passes through unchanged.
 * UnescapeIniValue turns each complete %XX back into its byte.
 */
#include "updater/ini_value.h"

namespace updater {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string EscapeIniValue(const std::string& value) {
  static const char kDigits[] = "0123456789ABCDEF";
  const std::size_t first = value.find_first_not_of(' ');
  const std::size_t last = value.find_last_not_of(' ');
  std::string escaped;
  escaped.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    const auto c = static_cast<unsigned char>(value[i]);
    // An all-blank value has first == npos, so every blank counts as outer: "  " becomes "%20%20".
    const bool outerBlank = c == ' ' && (first == std::string::npos || i < first || i > last);
    // Escaping '%' itself keeps a literal "%41" from unescaping to "A": it is written as "%2541".
    if (c == '%' || c < 0x20 || c == 0x7F || outerBlank) {
      escaped += '%';
      escaped += kDigits[c >> 4];
      escaped += kDigits[c & 0xF];
    } else {
      escaped += static_cast<char>(c);
    }
  }
  return escaped;
}

std::string UnescapeIniValue(const std::string& value) {
  std::string plain;
  plain.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    // i + 2 < size requires both digits to be present, so "100%" and "%4" pass through unchanged.
    if (value[i] == '%' && i + 2 < value.size() && HexValue(value[i + 1]) >= 0 &&
        HexValue(value[i + 2]) >= 0) {
      // Lowercase digits are accepted too: "%7f" gives byte 0x7F.
      plain += static_cast<char>(HexValue(value[i + 1]) * 16 + HexValue(value[i + 2]));
      i += 2;
    } else {
      plain += value[i];
    }
  }
  return plain;
}

}  // namespace updater
