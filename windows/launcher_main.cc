// The native launcher: a package's first program on the target machine. It runs what the data
// file beside it lists (see launcher/launcher.h) and ends with the installation's exit code.
// A GUI-subsystem program, so that no console window opens.
#include <windows.h>
#include <shellapi.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "launcher/launcher.h"

namespace {

namespace fs = std::filesystem;

struct HandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

struct LocalFreer {
  void operator()(LPWSTR* block) const { LocalFree(block); }
};

std::wstring SystemErrorText(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = L"system error " + std::to_wstring(code);
  if (length > 0 && text != nullptr) {
    std::wstring described(text, length);
    while (!described.empty() && (described.back() == L'\n' || described.back() == L'\r')) {
      described.pop_back();
    }
    message += L" (" + described + L")";
  }
  LocalFree(text);
  return message;
}

class WindowsLauncherSystem : public launcher::ILauncherSystem {
 public:
  // A test build's waits may be shortened; a package never carries a test build.
  WindowsLauncherSystem() {
#ifdef TREVALIN_LAUNCHER_TEST_BUILD
    wchar_t buffer[16];
    const DWORD length = GetEnvironmentVariableW(L"TREVALIN_LAUNCHER_TEST_WAIT_MS", buffer, 16);
    if (length > 0 && length < 16) waitOverride_ = std::stoul(std::wstring(buffer, length));
#endif
  }

  bool Run(const fs::path& program, const std::wstring& commandLine, std::uint32_t& exitCode,
           std::wstring& error) override {
    std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
    line.push_back(L'\0');
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // The launcher's own current folder is passed on, as the setup script's runs have it.
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process)) {
      error = SystemErrorText(GetLastError());
      return false;
    }
    const Handle processHandle(process.hProcess);
    const Handle threadHandle(process.hThread);
    DWORD code = 0;
    if (WaitForSingleObject(process.hProcess, INFINITE) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(process.hProcess, &code)) {
      error = SystemErrorText(GetLastError());
      return false;
    }
    exitCode = code;
    return true;
  }

  void Wait(unsigned milliseconds) override {
    Sleep(waitOverride_ >= 0 ? static_cast<DWORD>(waitOverride_) : milliseconds);
  }

 private:
  long waitOverride_ = -1;
};

fs::path OwnFolder() {
  std::vector<wchar_t> buffer(32768);
  const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  return fs::path(std::wstring(buffer.data(), length)).parent_path();
}

fs::path TemporaryFolder() {
  wchar_t buffer[MAX_PATH + 2];
  const DWORD length = GetTempPathW(MAX_PATH + 2, buffer);
  return fs::path(std::wstring(buffer, length > MAX_PATH + 1 ? 0 : length));
}

// The package's own arguments, read by the rules every Windows program reads them with.
std::vector<std::wstring> OwnArguments() {
  int count = 0;
  std::unique_ptr<LPWSTR, LocalFreer> parts(CommandLineToArgvW(GetCommandLineW(), &count));
  std::vector<std::wstring> arguments;
  for (int i = 1; parts && i < count; ++i) arguments.emplace_back(parts.get()[i]);
  return arguments;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  try {
    WindowsLauncherSystem system;
    return static_cast<int>(
        launcher::RunLauncher(system, OwnFolder(), TemporaryFolder(), OwnArguments()));
  } catch (...) {
    return static_cast<int>(launcher::kLauncherFailure);
  }
}
