#include <climits>
#include <cwchar>

#include "platform/text_encoding.h"

namespace platform {

// The C library's locale charset (LC_CTYPE) stands in for the thread's ANSI code page.

std::string AnsiFromWide(const std::wstring& text) {
  std::string out;
  out.reserve(text.size());
  std::mbstate_t state{};
  char buffer[MB_LEN_MAX];
  for (wchar_t w : text) {
    // Every locale charset holds ASCII as itself; paths are mostly ASCII and the log converts
    // several per copied file.
    if (w >= 0 && w < 0x80) {
      out += static_cast<char>(w);
      continue;
    }
    const std::size_t n = std::wcrtomb(buffer, w, &state);
    if (n == static_cast<std::size_t>(-1)) {
      out += '?';
      state = std::mbstate_t{};
    } else {
      out.append(buffer, n);
    }
  }
  return out;
}

std::wstring WideFromAnsi(const std::string& text) {
  std::wstring out;
  out.reserve(text.size());
  std::mbstate_t state{};
  const char* cursor = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    // The state is back at its start after every complete or refused sequence.
    if (static_cast<unsigned char>(*cursor) < 0x80) {
      out += static_cast<wchar_t>(*cursor);
      ++cursor, --left;
      continue;
    }
    wchar_t w = 0;
    const std::size_t n = std::mbrtowc(&w, cursor, left, &state);
    if (n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2)) {
      // An unreadable or cut-off byte sequence: one '?' for its first byte.
      out += L'?';
      state = std::mbstate_t{};
      ++cursor, --left;
    } else if (n == 0) {
      out += L'\0';
      ++cursor, --left;
    } else {
      out += w;
      cursor += n, left -= n;
    }
  }
  return out;
}

}  // namespace platform
