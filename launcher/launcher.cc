#include "launcher/launcher.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "launcher/launcher_data.h"
#include "platform/text_encoding.h"
#include "platform/windows_command_line.h"

namespace launcher {

const wchar_t kWorkingFolderName[] = L"trevalin_temp";
const wchar_t kMarkerName[] = L"trevalin.tmp";
const wchar_t kLogName[] = L"trevalin_launcher.log";

namespace {

namespace fs = std::filesystem;

const wchar_t kSetupProgram[] = L"ZODEZODI";
const wchar_t kSetupProgramName[] = L"setup.exe";
const wchar_t kRetargetName[] = L"Retarget.exe";
const wchar_t kSecretShown[] = L"<password>";

// Exit codes of an installation that succeeded: 0, and 3010 or 1641 when a restart is needed
// or was started.
bool SetupSucceeded(std::uint32_t code) { return code == 0 || code == 3010 || code == 1641; }

std::wstring ErrorText(const std::error_code& error) {
  return platform::WideFromAnsi(error.message());
}

// The log lines of one run, in the working folder once it exists; lines from before that are
// kept and written with the first line that can go there, or beside the working folder at the end.
class LauncherLog {
 public:
  explicit LauncherLog(fs::path fallback) : fallback_(std::move(fallback)) {}
  ~LauncherLog() {
    if (!pending_.empty()) Append(fallback_);
  }
  LauncherLog(const LauncherLog&) = delete;
  LauncherLog& operator=(const LauncherLog&) = delete;

  void UseFile(const fs::path& file) { file_ = file; }

  LauncherLog& operator<<(const std::wstring& text) {
    line_ += text;
    return *this;
  }
  LauncherLog& operator<<(std::uint32_t number) {
    line_ += std::to_wstring(number);
    return *this;
  }
  void End() {
    pending_ += platform::Utf8FromWide(line_) + "\r\n";
    line_.clear();
    if (!file_.empty()) Append(file_);
  }

 private:
  void Append(const fs::path& file) {
    std::ofstream out(file, std::ios::binary | std::ios::app);
    out << pending_;
    if (out.flush()) pending_.clear();
  }

  fs::path fallback_;
  fs::path file_;
  std::wstring line_;
  std::string pending_;
};

std::vector<std::wstring> Values(const std::vector<LauncherArgument>& arguments, bool shown) {
  std::vector<std::wstring> values;
  for (const LauncherArgument& argument : arguments) {
    values.push_back(shown && argument.secret ? kSecretShown : argument.value);
  }
  return values;
}

bool ReadData(const fs::path& file, LauncherData& data, std::wstring& error) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    error = L"cannot open " + file.wstring();
    return false;
  }
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::string reason;
  if (in.bad() || !ParseLauncherData(bytes, data, reason)) {
    error = file.wstring() + L": " + platform::WideFromUtf8(in.bad() ? "read error" : reason);
    return false;
  }
  return true;
}

// Runs one program; answers its exit code, or kLauncherFailure when it could not be started.
std::uint32_t RunProgram(ILauncherSystem& system, LauncherLog& log, const fs::path& program,
                         const std::vector<LauncherArgument>& arguments, const wchar_t* what) {
  log << L"Starting " << what << L": "
      << platform::MakeWindowsCommandLine(program.wstring(), Values(arguments, true));
  log.End();
  std::uint32_t exitCode = 0;
  std::wstring error;
  if (!system.Run(program, platform::MakeWindowsCommandLine(program.wstring(),
                                                            Values(arguments, false)),
                  exitCode, error)) {
    log << L"Could not start " << what << L": " << error;
    log.End();
    return kLauncherFailure;
  }
  log << what << L" ended with exit code " << exitCode;
  log.End();
  return exitCode;
}

// Makes the working folder ready; false when the marker says an installation is under way.
// A folder without the marker is what an earlier run left, and starts afresh.
bool PrepareWorkingFolder(const fs::path& working, bool& underWay, std::wstring& error) {
  std::error_code code;
  underWay = false;
  if (fs::exists(working, code)) {
    if (fs::exists(working / kMarkerName, code)) {
      underWay = true;
      return false;
    }
    fs::remove_all(working, code);
    if (code) {
      error = L"cannot remove the earlier working folder " + working.wstring() + L": " +
              ErrorText(code);
      return false;
    }
  }
  if (!fs::create_directories(working, code) && code) {
    error = L"cannot create the working folder " + working.wstring() + L": " + ErrorText(code);
    return false;
  }
  std::ofstream marker(working / kMarkerName, std::ios::binary);
  marker << "trevalin_temp\r\n";
  if (!marker.flush()) {
    error = L"cannot write the marker file in " + working.wstring();
    return false;
  }
  return true;
}

// Copies the folder's tree into the existing target, replacing files of the same names, as the
// script's CopyFolder does. Written out because the MinGW library's copy refuses existing folders.
bool CopyTree(const fs::path& from, const fs::path& to, std::wstring& error) {
  std::error_code code;
  fs::path current = from;
  for (fs::recursive_directory_iterator entry(from, code), end; !code && entry != end;
       entry.increment(code)) {
    current = entry->path();
    const fs::path target = to / current.lexically_relative(from);
    if (entry->is_directory(code)) {
      if (!code) fs::create_directories(target, code);
    } else if (!code) {
      fs::remove(target, code);
      if (!code) fs::copy_file(current, target, code);
    }
    if (code) break;
  }
  if (code) error = current.wstring() + L": " + ErrorText(code);
  return !code;
}

bool RemoveFile(LauncherLog& log, const fs::path& file) {
  std::error_code code;
  if (!fs::remove(file, code) || code) {
    log << L"Could not delete " << file.wstring() << L": "
        << (code ? ErrorText(code) : std::wstring(L"it is not there"));
    log.End();
    return false;
  }
  log << L"Deleted " << file.wstring();
  log.End();
  return true;
}

}  // namespace

std::uint32_t RunLauncher(ILauncherSystem& system, const fs::path& ownFolder,
                          const fs::path& temporaryFolder,
                          const std::vector<std::wstring>& ownArguments) {
  const fs::path working = temporaryFolder / kWorkingFolderName;
  LauncherLog log(temporaryFolder / kLogName);
  log << L"Native launcher started in " << ownFolder.wstring();
  log.End();

  LauncherData data;
  std::wstring error;
  if (!ReadData(ownFolder / kLauncherDataName, data, error)) {
    log << L"Cannot read the launcher data: " << error << L"; exit code " << kLauncherFailure;
    log.End();
    return kLauncherFailure;
  }

  bool underWay = false;
  if (!PrepareWorkingFolder(working, underWay, error)) {
    if (underWay) {
      log.UseFile(working / kLogName);
      log << L"An installation is under way (" << (working / kMarkerName).wstring()
          << L" is present): nothing started; exit code 0";
      log.End();
      return 0;
    }
    log << L"Cannot prepare the working folder: " << error << L"; exit code "
        << kLauncherFailure;
    log.End();
    return kLauncherFailure;
  }
  log.UseFile(working / kLogName);
  log << L"Working folder " << working.wstring() << L" with its marker file";
  log.End();

  std::uint32_t exitCode = kLauncherFailure;
  if (!CopyTree(ownFolder, working, error)) {
    log << L"Cannot copy the package into the working folder: " << error;
    log.End();
  } else {
    log << L"Copied the package into the working folder";
    log.End();

    std::vector<LauncherArgument> setupArguments = data.setupArguments;
    for (const std::wstring& argument : ownArguments) setupArguments.push_back({argument, false});
    exitCode = RunProgram(system, log, working / kSetupProgram / kSetupProgramName,
                          setupArguments, L"the setup program");

    // The updater is pointed at the locations whatever the setup program answered, as the
    // setup script does; only a successful installation's code is replaced by a failed run's.
    bool retargetFailed = false;
    for (const RetargetRun& run : data.retargetRuns) {
      log << L"Waiting " << run.waitMilliseconds << L" ms";
      log.End();
      system.Wait(run.waitMilliseconds);
      if (RunProgram(system, log, working / kRetargetName, run.arguments, L"Retarget") != 0) {
        retargetFailed = true;
      }
    }
    if (retargetFailed && SetupSucceeded(exitCode)) exitCode = kLauncherFailure;
  }

  if (data.removeRetarget) RemoveFile(log, working / kRetargetName);
  RemoveFile(log, working / kMarkerName);
  log << L"Launcher ends with exit code " << exitCode;
  log.End();
  return exitCode;
}

}  // namespace launcher
