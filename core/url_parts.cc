/*
 * Splits a URL text into scheme, user name, password, host, port, path and extra information, then
 * percent-decodes every part except the scheme and port and checks each decoded part against its
 * limit. CrackUrl takes the scheme up to the first colon and reads an authority only when "//"
 * follows it. It builds the result in a local copy and assigns it at the end, so parts is empty
 * after any failure. The helpers judge the scheme, the port digits and the escapes.
 */
#include "core/url_parts.h"

#include <algorithm>
#include <cwctype>

namespace core {

namespace {

constexpr std::size_t kMaxHostName = 256;
constexpr std::size_t kMaxUserName = 128;
constexpr std::size_t kMaxPassword = 128;
constexpr std::size_t kMaxUrlPath = 2048;
constexpr std::size_t kMaxExtraInfo = 2048;
// An unknown scheme longer than this is refused; the known schemes in IsKnownScheme have no length
// limit.
constexpr std::size_t kMaxUnknownScheme = 32;

bool IsKnownScheme(const std::wstring& scheme) {
  std::wstring lower;
  // Lowercased first so that "HTTPS" matches the list.
  for (wchar_t c : scheme) lower += static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  for (const wchar_t* known : {L"ftp", L"gopher", L"http", L"https", L"file", L"news", L"mailto", L"socks"}) {
    if (lower == known) return true;
  }
  return false;
}

int HexDigit(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

// Replaces each "%XX" by the character of that value; false for a malformed or zero escape.
bool Decode(std::wstring& text, std::size_t maxLength) {
  std::wstring decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != L'%') {
      decoded += text[i];
      continue;
    }
    // A '%' needs two more characters: in "%2" i is 0 and the size is 2, so 0 + 2 >= 2 fails,
    // while "%20" passes.
    if (i + 2 >= text.size()) return false;
    const int high = HexDigit(text[i + 1]);
    const int low = HexDigit(text[i + 2]);
    // The code is high * 16 + low, so "%20" gives 2 * 16 + 0 = 32, a blank; "%00" gives zero and
    // is refused.
    if (high < 0 || low < 0 || high * 16 + low == 0) return false;
    decoded += static_cast<wchar_t>(high * 16 + low);
    i += 2;
  }
  // The limit applies to the decoded length, so each "%XX" counts as one character.
  if (decoded.size() > maxLength) return false;
  text = decoded;
  return true;
}

bool IsPort(const std::wstring& port) {
  // More than five digits can never be a port, which also keeps value small; an empty port gives 0
  // and passes.
  if (port.size() > 5) return false;
  unsigned long value = 0;
  for (wchar_t c : port) {
    if (c < L'0' || c > L'9') return false;
    value = value * 10 + static_cast<unsigned long>(c - L'0');
  }
  return value <= 65535;
}

}  // namespace

bool CrackUrl(const std::wstring& url, UrlParts& parts) {
  // Cleared first so that every early return leaves parts empty.
  parts = UrlParts{};
  const std::size_t colon = url.find(L':');
  // A colon at position 0 means an empty scheme, which is refused.
  if (colon == std::wstring::npos || colon == 0) return false;
  UrlParts result;
  result.scheme = url.substr(0, colon);
  if (!IsKnownScheme(result.scheme) && result.scheme.size() > kMaxUnknownScheme) return false;

  std::size_t position = colon + 1;
  if (url.compare(position, 2, L"//") == 0) {
    position += 2;
    // The authority ends at the first '/', '?' or '#', or at the end of the text.
    const std::size_t authorityEnd = std::min(url.find_first_of(L"/?#", position), url.size());
    std::wstring authority = url.substr(position, authorityEnd - position);
    position = authorityEnd;

    // The last '@' ends the user information, so "a@b@host" gives the user "a@b"; the first colon
    // inside it starts the password, so "me:se:cret" gives the password "se:cret".
    const std::size_t at = authority.rfind(L'@');
    if (at != std::wstring::npos) {
      const std::wstring userInfo = authority.substr(0, at);
      authority.erase(0, at + 1);
      const std::size_t separator = userInfo.find(L':');
      result.userName = userInfo.substr(0, separator);
      if (separator != std::wstring::npos) result.password = userInfo.substr(separator + 1);
    }
    // An IPv6 literal keeps its brackets; only a colon after them starts the port.
    const std::size_t bracket = authority.compare(0, 1, L"[") == 0 ? authority.find(L']') : 0;
    if (bracket == std::wstring::npos) return false;
    // For a bracketed host the search starts at the ']', so colons inside the literal are skipped;
    // otherwise it starts at 0.
    const std::size_t portColon = authority.find(L':', bracket);
    if (portColon != std::wstring::npos) {
      result.port = authority.substr(portColon + 1);
      authority.erase(portColon);
      if (!IsPort(result.port)) return false;
    }
    result.hostName = authority;
  }

  // Without an authority the path starts right after the colon, so "mailto:x" has the path "x".
  const std::size_t extra = std::min(url.find_first_of(L"?#", position), url.size());
  result.urlPath = url.substr(position, extra - position);
  result.extraInfo = url.substr(extra);

  // The scheme and port are not decoded; the first failing component ends the check.
  if (!Decode(result.userName, kMaxUserName) || !Decode(result.password, kMaxPassword) ||
      !Decode(result.hostName, kMaxHostName) || !Decode(result.urlPath, kMaxUrlPath) ||
      !Decode(result.extraInfo, kMaxExtraInfo)) {
    return false;
  }
  parts = result;
  return true;
}

}  // namespace core
