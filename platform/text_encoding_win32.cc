// Narrow texts are in the thread's ANSI code page on the target.
#include "platform/text_encoding.h"

#include <windows.h>

#include <climits>

namespace platform {

std::string AnsiFromWide(const std::wstring& text) {
  if (text.empty()) return std::string();
  if (text.size() > INT_MAX) return std::string(text.size(), '?');
  const int units = static_cast<int>(text.size());
  // Characters the code page cannot hold become the code page's default character, '?'.
  const int size = WideCharToMultiByte(CP_THREAD_ACP, 0, text.data(), units, nullptr, 0, nullptr,
                                       nullptr);
  if (size <= 0) return std::string(text.size(), '?');
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_THREAD_ACP, 0, text.data(), units, out.data(), size, nullptr, nullptr);
  return out;
}

std::wstring WideFromAnsi(const std::string& text) {
  if (text.empty()) return std::wstring();
  if (text.size() > INT_MAX) return std::wstring(text.size(), L'?');
  const int bytes = static_cast<int>(text.size());
  const int size = MultiByteToWideChar(CP_THREAD_ACP, 0, text.data(), bytes, nullptr, 0);
  if (size <= 0) return std::wstring(text.size(), L'?');
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_THREAD_ACP, 0, text.data(), bytes, out.data(), size);
  return out;
}

// The thread's ANSI code page is always a real one: there is no plain locale to replace.
void UseUtf8InPlainLocale() {}

}  // namespace platform
