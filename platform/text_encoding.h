// Conversions between wide strings and the byte forms the programs exchange: UTF-16 code
// units (the obfuscated password's plaintext), UTF-8 (the log, the facade's wide forms) and
// the locale's narrow charset, which stands in for the thread's ANSI code page.
#pragma once

#include <stdexcept>
#include <string>

namespace platform {

// Wide text as UTF-16 code units; characters above U+FFFF become surrogate pairs.
std::u16string Utf16FromWide(const std::wstring& text);
// UTF-16 code units as wide text; surrogate pairs are joined, lone surrogates kept as they are.
std::wstring WideFromUtf16(const std::u16string& units);

// Invalid sequences and values that are no Unicode scalar become U+FFFD.
std::string Utf8FromWide(const std::wstring& text);
std::wstring WideFromUtf8(const std::string& text);

// A text that the locale's charset cannot carry unchanged. The message names the character or
// byte and its position, never the text (it may be a password).
class TextConversionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The locale's charset (LC_CTYPE); on Windows the thread's ANSI code page. On POSIX hosts a
// character it cannot hold, or bytes it cannot read, throw TextConversionError: text is never
// changed on its way. (The Windows programs get their arguments already converted by Windows.)
std::string AnsiFromWide(const std::wstring& text);
std::wstring WideFromAnsi(const std::string& text);

// For programs, right after setlocale(LC_ALL, ""): when the environment chose the plain C or
// POSIX locale (usual for cron and CI jobs), whose charset is ASCII only, text is read and
// written as UTF-8 instead. Any other locale is kept.
void UseUtf8InPlainLocale();

// Orders two wide strings by their UTF-16 code units, as the target platform sorts them.
int CompareUtf16(const std::wstring& left, const std::wstring& right);

}  // namespace platform
