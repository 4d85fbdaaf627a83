// The data file of the native launcher: what it runs on the target, written by the packaging
// run and read by the launcher. Every value is data; none is ever read as code or as a command
// line, so a value may hold anything (quotes, line breaks, percent signs, any character).
#pragma once

#include <string>
#include <vector>

namespace launcher {

// The launcher program and its data file, side by side at the root of a package.
extern const wchar_t kLauncherProgramName[];
extern const wchar_t kLauncherDataName[];

struct LauncherArgument {
  std::wstring value;
  bool secret = false;  // a password text: the launcher's log shows a placeholder instead

  bool operator==(const LauncherArgument& other) const {
    return value == other.value && secret == other.secret;
  }
};

// One Retarget.exe run, after a wait counted from the end of the program run before it.
struct RetargetRun {
  unsigned waitMilliseconds = 0;
  std::vector<LauncherArgument> arguments;

  bool operator==(const RetargetRun& other) const {
    return waitMilliseconds == other.waitMilliseconds && arguments == other.arguments;
  }
};

struct LauncherData {
  // The setup program's options, each one argument; the package's own arguments follow them.
  std::vector<LauncherArgument> setupArguments;
  std::vector<RetargetRun> retargetRuns;
  // Unmanaged packages carry Retarget.exe, which is deleted after the runs.
  bool removeRetarget = false;

  bool operator==(const LauncherData& other) const {
    return setupArguments == other.setupArguments && retargetRuns == other.retargetRuns &&
           removeRetarget == other.removeRetarget;
  }
};

// The file's bytes: UTF-8 lines ended by CR LF, one header line, then one line per item.
std::string FormatLauncherData(const LauncherData& data);

// Reads the file's bytes back. Answers false with the reason (and data untouched) for anything
// the formatter does not write: another header, an unknown line, a broken escape or number.
bool ParseLauncherData(const std::string& bytes, LauncherData& data, std::string& error);

}  // namespace launcher
