// Writes the native launcher's data file into the temporary package folder: the setup program's
// options and the Retarget.exe runs that the setup script would run, each value one argument.
#pragma once

#include <string>

#include "core/package_settings.h"
#include "launcher/launcher_data.h"

namespace pipeline {

class LauncherDataWriter {
 public:
  explicit LauncherDataWriter(core::PackageSettings settings);

  // The same options, in the same order and under the same conditions, as the script's run
  // lines; passwords as their obfuscated texts, marked secret.
  launcher::LauncherData MakeData();

  // Writes folder + "/TrevalinLauncher.txt". Answers false, after a log line naming the file and
  // the reason, when it cannot be written.
  bool WriteData(const std::wstring& folder);

 private:
  launcher::LauncherArgument Password(const std::wstring& password, const std::wstring& field);
  launcher::RetargetRun MakeRetargetRun(unsigned waitMilliseconds, const std::wstring& location,
                                        const std::wstring& user, const std::wstring& password,
                                        const wchar_t* index);

  core::PackageSettings settings;
};

}  // namespace pipeline
