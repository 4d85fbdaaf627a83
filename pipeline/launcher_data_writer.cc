/*
 * Builds the launcher's data from package settings: the setup program's arguments in order, up to
 * two Retarget.exe runs of one wait and four arguments each, and whether Retarget.exe is removed
 * afterwards. Every password goes through Password, which stores SetupScriptWriter's text for it
 * and marks it secret. WriteData formats that data and replaces the file in one step, readable by
 * its owner only.
 */
#include "pipeline/launcher_data_writer.h"

#include <utility>

#include "core/host_path.h"
#include "core/logging.h"
#include "pipeline/setup_script_writer.h"
#include "platform/file_join.h"
#include "platform/text_encoding.h"

namespace pipeline {

namespace {

// The waits before the first and the second Retarget.exe run, as the setup script has them.
constexpr unsigned kFirstRetargetWait = 45000;
constexpr unsigned kSecondRetargetWait = 500;

// The script drops a trailing backslash of the primary location twice (once when it is
// written, once when its run lines are); both kinds of package give the updater the same path.
void DropTrailingBackslashes(std::wstring& location) {
  for (int i = 0; i < 2; ++i) {
    if (!location.empty() && location.back() == L'\\') location.pop_back();
  }
}

}  // namespace

LauncherDataWriter::LauncherDataWriter(core::PackageSettings settings)
    : settings(std::move(settings)) {}

launcher::LauncherArgument LauncherDataWriter::Password(const std::wstring& password,
                                                        const std::wstring& field) {
  // An empty password still yields an argument, empty and marked secret, so each run keeps its
  // four places.
  if (password.empty()) return {std::wstring(), true};
  return {SetupScriptWriter(settings).ObfuscatePassword(password, field), true};
}

launcher::RetargetRun LauncherDataWriter::MakeRetargetRun(unsigned waitMilliseconds,
                                                          const std::wstring& location,
                                                          const std::wstring& user,
                                                          const std::wstring& password,
                                                          const wchar_t* index) {
  // The arguments are location, user, password and index. The password's field name is "retarget "
  // plus the index, for example "retarget 0".
  return {waitMilliseconds, {{location}, {user}, Password(password, std::wstring(L"retarget ") + index), {index}}};
}

launcher::LauncherData LauncherDataWriter::MakeData() {
  DropTrailingBackslashes(settings.primaryLocation);
  // downloaded means the components are not in the package, so setup receives the primary location
  // and its credentials as options.
  const bool downloaded = !settings.componentsInPackage;
  launcher::LauncherData data;
  auto& arguments = data.setupArguments;
  const auto add = [&arguments](const std::wstring& value) { arguments.push_back({value}); };

  add(L"-zap");
  add(L"R");
  if (settings.silent) add(L"-s");
  if (settings.nonInteractive) add(L"-ni");
  add(L"-mng");
  add(settings.managed ? L"yes" : L"no");
  if (settings.includeFirewall) add(L"-fwl");
  if (settings.includePatch) {
    add(L"-patch");
    add(settings.managementServerUrl);
  }
  if (settings.includeExploitPrevention) add(L"-xgrd");
  if (downloaded && !settings.primaryLocation.empty()) {
    add(L"-updp");
    add(settings.primaryLocation);
  }
  if (downloaded && !settings.primaryUser.empty()) {
    add(L"-user");
    add(settings.primaryUser);
  }
  if (downloaded && !settings.primaryPassword.empty()) {
    add(L"-opwd");
    arguments.push_back(Password(settings.primaryPassword, L"-opwd"));
  }
  for (const auto& [option, value] : settings.extraSetupOptions) {
    // Options that are empty, or that start with neither - nor /, are skipped. A value follows
    // only when it is non-empty, so ("/ncd", "") adds a single argument.
    if (option.empty() || (option[0] != L'-' && option[0] != L'/')) continue;
    add(option);
    if (!value.empty()) add(value);
  }

  // A managed package gets no Retarget runs, and removeRetarget is left at LauncherData's default.
  if (settings.managed) return data;
  // With components in the package, run 0 retargets to the primary location after 45000 ms, and
  // run 1 retargets to the secondary location after a further 500 ms.
  if (settings.componentsInPackage && !settings.primaryLocation.empty()) {
    data.retargetRuns.push_back(MakeRetargetRun(kFirstRetargetWait, settings.primaryLocation,
                                                settings.primaryUser, settings.primaryPassword,
                                                L"0"));
    if (settings.useSecondaryLocation) {
      data.retargetRuns.push_back(
          MakeRetargetRun(kSecondRetargetWait, settings.secondaryLocation,
                          settings.secondaryUser, settings.secondaryPassword, L"1"));
    }
  } else if (downloaded && !settings.primaryLocation.empty() && settings.useSecondaryLocation) {
    // A downloaded package already passed the primary location to setup, so only the secondary run
    // is added, still with index 1.
    data.retargetRuns.push_back(MakeRetargetRun(kFirstRetargetWait, settings.secondaryLocation,
                                                settings.secondaryUser,
                                                settings.secondaryPassword, L"1"));
  }
  // This is set for every unmanaged package, even when no run was added.
  data.removeRetarget = true;
  return data;
}

bool LauncherDataWriter::WriteData(const std::wstring& folder) {
  const std::wstring path = folder + L"/" + launcher::kLauncherDataName;
  std::string error;
  // The file holds password texts: only the packaging user reads it before it is archived.
  if (!platform::ReplaceFileAtomically(core::HostPath(path).string(),
                                       launcher::FormatLauncherData(MakeData()),
                                       platform::FileReaders::kOwnerOnly, error)) {
    core::CLogging::Instance() << "Failed to write file" << path << "with error:"
                               << platform::WideFromAnsi(error) << "\n";
    return false;
  }
  return true;
}

}  // namespace pipeline
