// The library side of the stand-in component: its exports (class object, self-registration for
// regsvr32) and the file access of its store.
#include "platform/com.h"
#include "updater/vfl_config.h"
#include "windows/vfl_config_server.h"

// After the component headers: the system headers define several of their names as macros.
#include <windows.h>
#include <olectl.h>

#include <string>
#include <vector>

#include "platform/text_encoding.h"

namespace {

// Set on process attach and read by ModulePath. A null handle would make GetModuleFileNameW name
// the host executable instead of this library.
HMODULE thisModule = nullptr;

// The first call returns the size including the terminator; the second returns the length without
// it, and resize trims to that. An unset variable and an empty one both yield an empty string.
std::wstring Environment(const wchar_t* name) {
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return std::wstring();
  std::wstring value(size, L'\0');
  value.resize(GetEnvironmentVariableW(name, value.data(), size));
  return value;
}

// Must run before any other system call that could overwrite the thread's last-error code.
std::string LastErrorText() { return "system error " + std::to_string(GetLastError()); }

// Creates the folder and the folders above it.
bool CreateFolders(const std::wstring& folder) {
  if (folder.empty() || GetFileAttributesW(folder.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  const std::size_t separator = folder.find_last_of(L"\\/");
  if (separator != std::wstring::npos && separator > 2 &&
      !CreateFolders(folder.substr(0, separator))) {
    return false;
  }
  return CreateDirectoryW(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

// GetModuleFileNameW truncates when the buffer is too small and returns its full size. A result
// equal to the buffer size doubles the buffer, for example 260 to 520, and the call is retried.
std::string ModulePath() {
  std::vector<wchar_t> path(MAX_PATH);
  for (;;) {
    const DWORD length =
        GetModuleFileNameW(thisModule, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return std::string();
    if (length < path.size()) return platform::AnsiFromWide(std::wstring(path.data(), length));
    path.resize(path.size() * 2);
  }
}

}  // namespace

namespace windows {

std::wstring StorePath() {
  // When set, the variable is the whole file path, not a folder.
  const std::wstring configured = Environment(L"VARNEX_UPDATER_CONFIG");
  if (!configured.empty()) return configured;
  std::wstring data = Environment(L"ProgramData");
  if (data.empty()) data = L"C:\\ProgramData";
  return data + L"\\Varnex\\Freshline\\updater.ini";
}

bool ReadStore(const std::wstring& path, std::string& content, std::string& error) {
  content.clear();
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    // A missing file or folder counts as success with empty content, so a first run starts from
    // default locations.
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return true;
    error = "Cannot read \"" + platform::AnsiFromWide(path) + "\": " + LastErrorText();
    return false;
  }
  char buffer[4096];
  DWORD count = 0;
  bool read = true;
  // The loop stops when ReadFile returns zero bytes at end of file, or when it fails, which sets
  // read to false.
  while ((read = ReadFile(file, buffer, sizeof buffer, &count, nullptr) != FALSE) && count > 0) {
    content.append(buffer, count);
  }
  if (!read) error = "Cannot read \"" + platform::AnsiFromWide(path) + "\": " + LastErrorText();
  CloseHandle(file);
  return read;
}

bool ReplaceStore(const std::wstring& path, const std::string& content, std::string& error) {
  const std::size_t separator = path.find_last_of(L"\\/");
  if (separator != std::wstring::npos && !CreateFolders(path.substr(0, separator))) {
    error = "Cannot create the folder of \"" + platform::AnsiFromWide(path) + "\": " +
            LastErrorText();
    return false;
  }
  // Writing to a sibling ".new" file and then renaming means readers see either the old file or
  // the complete new one.
  const std::wstring temporary = path + L".new";
  HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = "Cannot write \"" + platform::AnsiFromWide(temporary) + "\": " + LastErrorText();
    return false;
  }
  DWORD written = 0;
  // A short write counts as failure. The flush runs before the rename so that the replaced file
  // holds the data.
  bool ok = WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written,
                      nullptr) &&
            written == content.size() && FlushFileBuffers(file);
  if (!ok) error = "Cannot write \"" + platform::AnsiFromWide(temporary) + "\": " + LastErrorText();
  CloseHandle(file);
  if (ok && !MoveFileExW(temporary.c_str(), path.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    ok = false;
    error = "Cannot replace \"" + platform::AnsiFromWide(path) + "\": " + LastErrorText();
  }
  // Removes the temporary file after any failure, including a failed rename.
  if (!ok) DeleteFileW(temporary.c_str());
  return ok;
}

}  // namespace windows

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    thisModule = instance;
    // Turns off thread attach and detach notifications, which this library does not handle.
    DisableThreadLibraryCalls(instance);
  }
  return TRUE;
}

__declspec(dllexport) HRESULT __stdcall DllGetClassObject(const CLSID& clsid, const IID& iid,
                                                          void** object) {
  return windows::GetVflConfigClassObject(reinterpret_cast<const platform::GUID&>(clsid),
                                          reinterpret_cast<const platform::GUID&>(iid), object);
}

// Objects keep the library in use for as long as the process runs.
__declspec(dllexport) HRESULT __stdcall DllCanUnloadNow() { return S_FALSE; }

// Machine-wide: classes registered for the user alone are not seen by every COM runtime.
__declspec(dllexport) HRESULT __stdcall DllRegisterServer() {
  // The error text is discarded; callers see only SELFREG_E_CLASS.
  std::string error;
  const std::string library = ModulePath();
  // An empty module path fails registration before the registry is touched.
  if (library.empty() ||
      !platform::RegisterInprocServer(updater::CLSID_VFLConfig, library, error)) {
    return SELFREG_E_CLASS;
  }
  return S_OK;
}

__declspec(dllexport) HRESULT __stdcall DllUnregisterServer() {
  std::string error;
  return platform::UnregisterInprocServer(updater::CLSID_VFLConfig, error) ? S_OK
                                                                           : SELFREG_E_CLASS;
}

}  // extern "C"
