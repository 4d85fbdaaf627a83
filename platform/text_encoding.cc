/*
 * Converts between wide strings, UTF-16 code units and UTF-8 without the locale. Wide text is read
 * as UTF-16 or UTF-32 according to the width of wchar_t, chosen at compile time. WideUnit gives
 * each element as an unsigned value, AppendUtf8 encodes one scalar and DecodeUtf8 reads one. The
 * public functions loop over these, joining or splitting surrogate pairs where the two forms
 * differ.
 */
#include "platform/text_encoding.h"


namespace platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
// Wide strings are UTF-32 where wchar_t has 32 bits and UTF-16 where it has 16 (the target).
constexpr bool kWideIsUtf16 = sizeof(wchar_t) == 2;

char32_t WideUnit(wchar_t w) {
  if constexpr (kWideIsUtf16) {
    // Going through char16_t keeps the value in 0..0xFFFF whatever the signedness of wchar_t.
    return static_cast<char16_t>(w);
  } else {
    return static_cast<char32_t>(w);
  }
}

bool IsHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

void AppendUtf8(std::string& out, char32_t c) {
  // Surrogates and values past U+10FFFF are no Unicode scalars, so they are written as U+FFFD.
  if (c > 0x10FFFF || IsSurrogate(c)) c = kReplacement;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    // U+1F511 gives F0 9F 94 91: the top bits are 0, then the 6-bit groups 0x1F, 0x14 and 0x11 are
    // each put behind 0x80.
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Decodes one UTF-8 sequence at text[pos]; advances pos past it, or past one byte when invalid.
char32_t DecodeUtf8(const std::string& text, std::size_t& pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  std::size_t length;
  char32_t c;
  char32_t minimum;
  if (lead < 0x80) {
    ++pos;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, c = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, c = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, c = lead & 0x07, minimum = 0x10000;
  } else {
    ++pos;
    return kReplacement;
  }
  // A sequence cut off by the end of the text yields one replacement, so "a\xc3" decodes to a and
  // U+FFFD.
  if (pos + length > text.size()) {
    ++pos;
    return kReplacement;
  }
  for (std::size_t i = 1; i < length; ++i) {
    // Only the lead byte is consumed, so the byte that broke the sequence is read again as the
    // start of its own.
    if ((byte(pos + i) & 0xC0) != 0x80) {
      ++pos;
      return kReplacement;
    }
    c = (c << 6) | (byte(pos + i) & 0x3F);
  }
  pos += length;
  // Overlong forms fail the minimum: C0 AF builds 0x2F, below 0x80. ED A0 80 builds 0xD800, a
  // surrogate. Each consumes its whole sequence and gives one U+FFFD.
  if (c < minimum || c > 0x10FFFF || IsSurrogate(c)) return kReplacement;
  return c;
}

}  // namespace

std::u16string Utf16FromWide(const std::wstring& text) {
  if constexpr (kWideIsUtf16) return std::u16string(text.begin(), text.end());
  std::u16string units;
  units.reserve(text.size());
  for (wchar_t w : text) {
    const char32_t c = WideUnit(w);
    // For U+1F511, v is 0xF511, which gives 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x111 = 0xDD11.
    if (c >= 0x10000 && c <= 0x10FFFF) {
      const char32_t v = c - 0x10000;
      units += static_cast<char16_t>(0xD800 + (v >> 10));
      units += static_cast<char16_t>(0xDC00 + (v & 0x3FF));
    } else if (c > 0x10FFFF) {
      units += static_cast<char16_t>(kReplacement);
    } else {
      units += static_cast<char16_t>(c);
    }
  }
  return units;
}

std::wstring WideFromUtf16(const std::u16string& units) {
  if constexpr (kWideIsUtf16) return std::wstring(units.begin(), units.end());
  std::wstring text;
  text.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    // Only a high surrogate directly followed by a low one is joined. Any other unit, a lone
    // surrogate too, stays one wide character.
    if (IsHighSurrogate(u) && i + 1 < units.size() && IsLowSurrogate(units[i + 1])) {
      const char32_t c =
          0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      text += static_cast<wchar_t>(c);
      ++i;
    } else {
      text += static_cast<wchar_t>(u);
    }
  }
  return text;
}

std::string Utf8FromWide(const std::wstring& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = WideUnit(text[i]);
    // UTF-16 wide text: a surrogate pair is one character; a lone surrogate becomes U+FFFD.
    if (kWideIsUtf16 && IsHighSurrogate(c) && i + 1 < text.size() &&
        IsLowSurrogate(WideUnit(text[i + 1]))) {
      c = 0x10000 + ((c - 0xD800) << 10) + (WideUnit(text[i + 1]) - 0xDC00);
      ++i;
    }
    AppendUtf8(out, c);
  }
  return out;
}

std::wstring WideFromUtf8(const std::string& text) {
  std::wstring out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = DecodeUtf8(text, pos);
    // With 16-bit wchar_t a scalar above U+FFFF is split into a pair, as in Utf16FromWide.
    if (kWideIsUtf16 && c >= 0x10000) {
      out += static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<wchar_t>(c);
    }
  }
  return out;
}

int CompareUtf16(const std::wstring& left, const std::wstring& right) {
  // Comparing UTF-16 units gives the same order for both wchar_t widths. With UTF-32, U+1F511
  // would sort above U+FF5E, but its first unit, 0xD83D, sorts below it.
  return Utf16FromWide(left).compare(Utf16FromWide(right));
}

}  // namespace platform
