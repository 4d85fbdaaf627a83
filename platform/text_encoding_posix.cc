#include <langinfo.h>

#include <climits>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "platform/text_encoding.h"

namespace platform {

// The C library's locale charset (LC_CTYPE) stands in for the thread's ANSI code page.

namespace {

std::string Charset() { return nl_langinfo(CODESET); }

[[noreturn]] void CannotWrite(wchar_t w, std::size_t position) {
  char text[160];
  std::snprintf(text, sizeof text,
                "Character U+%04lX at position %zu cannot be written in the locale's character "
                "set (%s)",
                static_cast<unsigned long>(w), position + 1, Charset().c_str());
  throw TextConversionError(text);
}

[[noreturn]] void CannotRead(unsigned char byte, std::size_t position) {
  char text[160];
  std::snprintf(text, sizeof text,
                "Byte 0x%02X at position %zu cannot be read in the locale's character set (%s)",
                byte, position + 1, Charset().c_str());
  throw TextConversionError(text);
}

}  // namespace

void UseUtf8InPlainLocale() {
  const char* ctype = std::setlocale(LC_CTYPE, nullptr);
  if (ctype == nullptr) return;
  if (std::strcmp(ctype, "C") != 0 && std::strcmp(ctype, "POSIX") != 0) return;
  std::setlocale(LC_CTYPE, "C.UTF-8");
}

std::string AnsiFromWide(const std::wstring& text) {
  std::string out;
  out.reserve(text.size());
  std::mbstate_t state{};
  char buffer[MB_LEN_MAX];
  for (std::size_t i = 0; i < text.size(); ++i) {
    const wchar_t w = text[i];
    // Every locale charset holds ASCII as itself; paths are mostly ASCII and the log converts
    // several per copied file.
    if (w >= 0 && w < 0x80) {
      out += static_cast<char>(w);
      continue;
    }
    const std::size_t n = std::wcrtomb(buffer, w, &state);
    if (n == static_cast<std::size_t>(-1)) CannotWrite(w, i);
    out.append(buffer, n);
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
      // An unreadable or cut-off byte sequence.
      CannotRead(static_cast<unsigned char>(*cursor), text.size() - left);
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
