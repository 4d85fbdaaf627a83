#include "pipeline/package_builder.h"

#include <iostream>

#include <boost/filesystem/operations.hpp>

#include "core/host_path.h"
#include "core/input_validator.h"
#include "core/string_table.h"
#include "pipeline/build_record.h"
#include "pipeline/component_selection.h"
#include "pipeline/distribution_copier.h"
#include "pipeline/package_layout.h"
#include "pipeline/setup_script_writer.h"
#include "platform/file_join.h"
#include "platform/private_folder.h"
#include "platform/text_encoding.h"

namespace pipeline {

namespace fs = boost::filesystem;

PackageBuilder::PackageBuilder(const core::PackageSettings& settings, core::IProgress* progress)
    : settings(settings), progress(progress), succeeded(true), log(core::CLogging::Instance()) {}

std::wstring PackageBuilder::TemporaryPackageFolder() {
  const std::wstring temp = core::EnvironmentText("TEMP");
  if (!temp.empty()) return core::WidePath(core::HostPath(temp) / "Trevalin");
  std::wstring shared = core::EnvironmentText("TMPDIR");
  if (shared.empty()) shared = L"/tmp";
  return core::WidePath(core::HostPath(shared) /
                  ("Trevalin-" + platform::CurrentUserId()));
}

void PackageBuilder::Pump() {
  if (progress) progress->PumpMessages();
}

bool PackageBuilder::ShowStatus(int textId) {
  std::wstring text;
  if (!core::LoadText(textId, text)) return false;
  if (progress) progress->SetStatusText(text);
  return true;
}

void PackageBuilder::Run() {
  tempFolder = TemporaryPackageFolder();
  utilityPath = core::WidePath(core::HostPath(settings.programFolder) / "7za" / "7za");

  log << "*** Starting packaging process ***" << "\n";
  log << "Utility Path: " << utilityPath << "\n";

  // The run removes its temporary package folder at the end, and a package made there with it;
  // one made inside the distribution would be packed into itself (also when checks are skipped).
  const struct {
    const wchar_t* what;
    const std::wstring& folder;
  } forbidden[] = {{L"the temporary package folder", tempFolder},
                   {L"the distribution folder", settings.sourceFolder}};
  for (const auto& place : forbidden) {
    if (succeeded && core::OutputIsInside(settings.outputPath, settings.outputIsFolder, place.folder)) {
      log << "Destination path: " << settings.outputPath << L" is inside " + std::wstring(place.what)
          << place.folder << "\n";
      succeeded = false;
    }
  }
  if (succeeded && PrepareTempFolder()) {
    Pump();

    FolderList componentFolders;
    FolderList xgrdFolders;
    SelectComponents(componentFolders, xgrdFolders);
    chosenFolders = componentFolders;
    chosenFolders.insert(chosenFolders.end(), xgrdFolders.begin(), xgrdFolders.end());
    Pump();

    CopyPackageData(componentFolders, xgrdFolders);
    Pump();

    if (succeeded) {
      CreateSetupScript();
      Pump();
    }

    if (succeeded) {
      CreateArchive();
      Pump();
    }

    if (ShowStatus(core::kStatusCleaningUp)) {
      // A folder that is no longer the one this run made may hold anything: the package built
      // from it is not to be trusted. One that is simply gone has nothing to remove.
      const bool intact = TempFolderIntact();
      if (!intact) succeeded = false;
      const bool removed = intact && RemoveFolderTree(tempFolder);
      if (removed && succeeded) {
        if (progress) progress->SetProgress(100);
      } else if (!removed) {
        log << "Unable to delete temporary folder" << "\n";
      }
    }
    Pump();
  }

  if (succeeded) RecordPackage();
  ForgetRemovedLeftovers();
  log << "*** Ending packaging process ***" << "\n";
  if (succeeded) {
    ShowStatus(core::kStatusComplete);
    log << "Trevalin completed successfully" << "\n";
  } else {
    ShowStatus(core::kStatusFailed);
    log << "Trevalin failed" << "\n";
  }
  Pump();
}

void PackageBuilder::RecordPackage() {
  BuildRecord record;
  record.packagePath = core::HostPath(packagePath).string();
  std::string error;
  record.sha256 = FileSha256(record.packagePath, record.size, error);
  if (record.sha256.empty()) {
    Tell(L"Cannot read the finished package: " + platform::WideFromAnsi(error));
    succeeded = false;
    return;
  }
  log << "Package" << packagePath << "size:" << std::to_wstring(record.size)
      << "bytes, SHA-256:" << platform::WideFromAnsi(record.sha256) << "\n";
  if (settings.buildRecordPath.empty()) return;

  std::uint64_t ignoredSize = 0;
  const std::string module =
      (core::HostPath(settings.programFolder) / "7za" / "7zSD.sfx").string();
  record.trevalinVersion = TREVALIN_VERSION;
  record.archiverVersion = archiverVersion;
  record.archiverSha256 = FileSha256(core::HostPath(utilityPath).string(), ignoredSize, error);
  record.moduleSha256 = FileSha256(module, ignoredSize, error);
  PackageLayout layout;
  if (ReadPackageLayout(record.packagePath, layout).empty()) record.moduleVersion = layout.moduleVersion;
  record.componentFolders = chosenFolders;
  record.signedPackage = settings.SignsPackage();
  const std::string recordPath = core::HostPath(settings.buildRecordPath).string();
  if (!platform::ReplaceFileAtomically(recordPath, BuildRecordJson(record, settings),
                                       platform::FileReaders::kEveryone, error)) {
    Tell(L"The package was built, but its build record could not be written: " +
         platform::WideFromAnsi(error));
    succeeded = false;
    return;
  }
  log << "Build record written to" << settings.buildRecordPath << "\n";
}

// The temporary package folder lies in a folder other users may write to; a symbolic link or
// a folder of theirs under its name could redirect what the run removes or packs.
bool PackageBuilder::TempFolderIsOurs() {
  switch (platform::InspectFolder(platform::AnsiFromWide(tempFolder))) {
    case platform::FolderState::kAbsent:
    case platform::FolderState::kOwned:
      return true;
    case platform::FolderState::kSymbolicLink:
      log << "Temporary package folder" << tempFolder
          << "is a symbolic link; refusing to use it" << "\n";
      break;
    case platform::FolderState::kOtherOwner:
      log << "Temporary package folder" << tempFolder
          << "belongs to another user; refusing to use it" << "\n";
      break;
    case platform::FolderState::kUnknown:
      log << "Temporary package folder" << tempFolder
          << "cannot be examined; refusing to use it" << "\n";
      break;
  }
  return false;
}

bool PackageBuilder::TempFolderIntact() {
  const fs::path folder = core::HostPath(tempFolder);
  boost::system::error_code error;
  if (!fs::exists(fs::symlink_status(folder, error)) || heldTempFolder.StillAt(folder.string())) {
    return true;
  }
  log << "Temporary package folder" << tempFolder
      << "was replaced or moved during the run; its contents are not used" << "\n";
  return false;
}

// What the user must act on or wait for goes to standard error as well as to the log.
void PackageBuilder::Tell(const std::wstring& message) {
  log << message << "\n";
  std::cerr << platform::AnsiFromWide(message) << std::endl;
}

// Runs that share the temporary folder take turns; the one that waits says so on standard
// error, where a waiting build job shows why it does not go on.
bool PackageBuilder::LockRun() {
  std::string errorText;
  if (!runLock.Open(core::HostPath(tempFolder).string() + ".lock", errorText)) {
    Tell(L"Cannot lock the temporary package folder: " + platform::WideFromAnsi(errorText));
    return false;
  }
  const bool locked = runLock.Acquire([this] {
    Tell(L"Another Trevalin run is using " + tempFolder + L"; waiting for it to finish...");
  });
  if (!locked) log << "Stopped while waiting for another run to finish" << "\n";
  return locked;
}

bool PackageBuilder::IsLeftoverName(const std::wstring& path, const std::wstring& tempFolder) {
  if (path == tempFolder) return true;
  const std::string name = core::HostPath(path).filename().string();
  const std::string partial = ".partial-";
  if (name.rfind(".trevalin_archive-", 0) == 0 || name.rfind(".trevalin_sign-", 0) == 0) {
    return true;
  }
  return name.size() > 1 + partial.size() + 6 && name[0] == '.' &&
         name.compare(name.size() - 6 - partial.size(), partial.size(), partial) == 0;
}

// What a killed run noted and could not remove. The lock is held, so no run that made them is
// still going.
void PackageBuilder::RemoveLeftovers() {
  for (const std::string& noted : runLock.Leftovers()) {
    const std::wstring path = platform::WideFromAnsi(noted);
    boost::system::error_code error;
    if (!IsLeftoverName(path, tempFolder) ||
        !fs::exists(fs::symlink_status(core::HostPath(path), error))) {
      continue;
    }
    fs::remove_all(core::HostPath(path), error);
    if (error) {
      log << "Unable to remove" << path << "left by an interrupted earlier run:"
          << platform::WideFromAnsi(error.message()) << "\n";
    } else {
      log << "Removed" << path << "left by an interrupted earlier run" << "\n";
    }
  }
  runLock.Clear();
}

// Once all that this run noted is gone, a later run has nothing of it to remove.
void PackageBuilder::ForgetRemovedLeftovers() {
  for (const std::string& noted : runLock.Leftovers()) {
    boost::system::error_code error;
    if (fs::exists(fs::symlink_status(noted, error))) return;
  }
  runLock.Clear();
}

// Removes a folder left by an earlier run and makes the folder afresh, private to the user, so
// that nobody can slip entries into it between the checks and the copy.
bool PackageBuilder::PrepareTempFolder() {
  const fs::path folder = core::HostPath(tempFolder);
  // Another user who may change the folder that holds it could swap the package's contents.
  const std::string unsafe = platform::FolderControlledByOthers(folder.parent_path().string());
  if (!unsafe.empty()) {
    Tell(L"Refusing the temporary folder: " + platform::WideFromAnsi(unsafe) +
         L". Set TEMP to a folder that only you can change.");
    succeeded = false;
    return false;
  }
  boost::system::error_code ignored;
  fs::create_directories(folder.parent_path(), ignored);
  if (!LockRun() || !TempFolderIsOurs()) {
    succeeded = false;
    return false;
  }
  RemoveLeftovers();
  RemoveFolderTree(tempFolder);
  runLock.Note(folder.string());
  bool alreadyExists = false;
  std::string errorText;
  if (!platform::CreatePrivateFolder(folder.string(), alreadyExists, errorText) &&
      alreadyExists && !TempFolderIsOurs()) {
    succeeded = false;
    return false;
  }
  // Any other failure to make the folder is the copier's to report.
  heldTempFolder.Open(folder.string());
  return true;
}

void PackageBuilder::SelectComponents(FolderList& componentFolders, FolderList& xgrdFolders) {
  if (!ShowStatus(core::kStatusSelectingComponents)) return;
  log << "About to establish which sub-packages to transfer..." << "\n";

  SelectComponentFolders(settings, log, componentFolders, xgrdFolders);
  if (progress) progress->SetProgress(20);
}

void PackageBuilder::CopyPackageData(const FolderList& componentFolders,
                                     const FolderList& xgrdFolders) {
  if (!ShowStatus(core::kStatusCopying)) return;
  DistributionCopier copier(componentFolders, xgrdFolders, progress);
  const bool managedPackage = settings.managed;
  succeeded = copier.CopyPackage(settings.sourceFolder, tempFolder, managedPackage);
  if (succeeded) succeeded = CopyRetarget(copier);
  if (succeeded && progress) progress->SetProgress(40);
}

bool PackageBuilder::CopyRetarget(DistributionCopier& copier) {
  if (settings.managed) return true;
  log << "About to copy Retarget and prerequisite libraries to the temporary package folder..."
      << "\n";
  return copier.CopyFile(core::WidePath(core::HostPath(settings.programFolder) / "Retarget.exe"),
                         core::WidePath(core::HostPath(tempFolder) / "Retarget.exe"));
}

void PackageBuilder::CreateSetupScript() {
  if (!succeeded) return;
  if (!ShowStatus(core::kStatusCreatingScript)) return;
  if (settings.launcher == core::LauncherKind::kNative) {
    CreateLauncher();
    return;
  }
  log << "About to create configuration script..." << "\n";
  SetupScriptWriter writer(settings);
  // A package without its setup script would install nothing: the run fails instead.
  if (!writer.WriteScript(tempFolder)) {
    succeeded = false;
    return;
  }
  log << "Created configuration script..." << "\n";
  if (progress) progress->SetProgress(60);
}

bool PackageBuilder::RemoveFolderTree(const std::wstring& path) {
  try {
    const fs::path folder = core::HostPath(path);
    if (!fs::exists(folder)) return false;
    fs::remove_all(folder);
  } catch (const fs::filesystem_error& error) {
    std::cout << "Error: " << error.what() << std::endl;
    return false;
  }
  return true;
}

}  // namespace pipeline
