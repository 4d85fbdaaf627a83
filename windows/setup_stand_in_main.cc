// A stand-in for the suite's setup program: appends the command line it was started with, as
// one UTF-8 line, to the file named by TREVALIN_SETUP_RECORD (else setup-record.txt beside it)
// and ends with exit code 0, or with the number in TREVALIN_SETUP_EXIT_CODE when that is set.
#include <windows.h>

#include <cwchar>
#include <string>

#include "platform/text_encoding.h"

namespace {

std::wstring RecordPath() {
  wchar_t buffer[32768];
  const DWORD length = GetEnvironmentVariableW(L"TREVALIN_SETUP_RECORD", buffer, 32768);
  if (length > 0 && length < 32768) return std::wstring(buffer, length);
  const DWORD module = GetModuleFileNameW(nullptr, buffer, 32768);
  std::wstring path(buffer, module);
  return path.substr(0, path.find_last_of(L'\\') + 1) + L"setup-record.txt";
}

int ChosenExitCode() {
  wchar_t buffer[16];
  const DWORD length = GetEnvironmentVariableW(L"TREVALIN_SETUP_EXIT_CODE", buffer, 16);
  if (length == 0 || length >= 16) return 0;
  return static_cast<int>(std::wcstoul(buffer, nullptr, 10));
}

}  // namespace

int main() {
  const std::string line = platform::Utf8FromWide(GetCommandLineW()) + "\r\n";
  HANDLE file = CreateFileW(RecordPath().c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 2;
  DWORD written = 0;
  const bool ok = WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(file);
  return ok && written == line.size() ? ChosenExitCode() : 2;
}
