// The native launcher's steps on the target machine, in the order of the setup script they
// replace: the working folder "trevalin_temp" in the user's temporary folder and its marker file,
// the copy of the unpacked package, the setup program with its options and the package's own
// arguments, the waits and Retarget.exe runs, then the deletion of Retarget.exe and the marker.
// Files are handled here; starting programs and waiting go through ILauncherSystem.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace launcher {

// The launcher's own failures, and a Retarget run that failed after a successful setup.
constexpr std::uint32_t kLauncherFailure = 1603;

extern const wchar_t kWorkingFolderName[];
extern const wchar_t kMarkerName[];
extern const wchar_t kLogName[];

class ILauncherSystem {
 public:
  virtual ~ILauncherSystem() = default;
  // Starts the program with the whole command line and waits for its end. False, with the
  // reason, when it could not be started.
  virtual bool Run(const std::filesystem::path& program, const std::wstring& commandLine,
                   std::uint32_t& exitCode, std::wstring& error) = 0;
  virtual void Wait(unsigned milliseconds) = 0;
};

// ownFolder: where the launcher and its data file were unpacked; temporaryFolder: the user's
// temporary folder; ownArguments: the package's arguments. Answers the exit code.
std::uint32_t RunLauncher(ILauncherSystem& system, const std::filesystem::path& ownFolder,
                          const std::filesystem::path& temporaryFolder,
                          const std::vector<std::wstring>& ownArguments);

}  // namespace launcher
