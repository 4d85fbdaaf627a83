// Conversions between wide strings and the byte forms the programs exchange: UTF-16 code
// units (the obfuscated password's plaintext), UTF-8 (the log, the facade's wide forms) and
// the locale's narrow charset, which stands in for the thread's ANSI code page.
#pragma once

#include <string>

namespace platform {

// Wide text as UTF-16 code units; characters above U+FFFF become surrogate pairs.
std::u16string Utf16FromWide(const std::wstring& text);
// UTF-16 code units as wide text; surrogate pairs are joined, lone surrogates kept as they are.
std::wstring WideFromUtf16(const std::u16string& units);

// Invalid sequences and values that are no Unicode scalar become U+FFFD.
std::string Utf8FromWide(const std::wstring& text);
std::wstring WideFromUtf8(const std::string& text);

// The locale's charset (LC_CTYPE); characters it cannot hold, and bytes it cannot read, become '?'.
std::string AnsiFromWide(const std::wstring& text);
std::wstring WideFromAnsi(const std::string& text);

// Orders two wide strings by their UTF-16 code units, as the target platform sorts them.
int CompareUtf16(const std::wstring& left, const std::wstring& right);

}  // namespace platform
