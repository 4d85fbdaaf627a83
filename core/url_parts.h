// Splits a URL into its components for the URL checks: scheme, user information, host, port,
// path and extra information, with percent escapes decoded. Rejects texts no URL can be.
#pragma once

#include <string>

namespace core {

struct UrlParts {
  std::wstring scheme;     // as written; compare without regard to case
  std::wstring userName;
  std::wstring password;
  std::wstring hostName;
  std::wstring port;       // digits only, or empty
  std::wstring urlPath;
  std::wstring extraInfo;  // from the first "?" or "#" after the authority, that character included
};

// False when the text has no scheme, a component is longer than its limit (host name 256, user
// name and password 128, path and extra information 2048, an unknown scheme 32 characters), a
// port is not a number up to 65535, or a percent escape is malformed or encodes the zero byte.
bool CrackUrl(const std::wstring& url, UrlParts& parts);

}  // namespace core
