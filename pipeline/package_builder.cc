#include "pipeline/package_builder.h"

#include <iostream>

#include <boost/filesystem/operations.hpp>

#include "pipeline/distribution_copier.h"
#include "pipeline/host_path.h"
#include "pipeline/setup_script_writer.h"
#include "platform/private_folder.h"
#include "platform/text_encoding.h"
#include "ui/string_table.h"

namespace fs = boost::filesystem;

PackageBuilder::PackageBuilder(const PackageSettings& settings, IProgress* progress)
    : settings(settings), progress(progress), succeeded(true), log(CLogging::Instance()) {}

std::wstring PackageBuilder::TemporaryPackageFolder() {
  const std::wstring temp = EnvironmentText("TEMP");
  if (!temp.empty()) return WidePath(HostPath(temp) / "Trevalin");
  std::wstring shared = EnvironmentText("TMPDIR");
  if (shared.empty()) shared = L"/tmp";
  return WidePath(HostPath(shared) /
                  ("Trevalin-" + platform::CurrentUserId()));
}

void PackageBuilder::Pump() {
  if (progress) progress->PumpMessages();
}

bool PackageBuilder::ShowStatus(int textId) {
  std::wstring text;
  if (!ui::LoadText(textId, text)) return false;
  if (progress) progress->SetStatusText(text);
  return true;
}

void PackageBuilder::Run() {
  tempFolder = TemporaryPackageFolder();
  utilityPath = WidePath(HostPath(settings.programFolder) / "7za" / "7za");

  log << "*** Starting packaging process ***" << "\n";
  log << "Utility Path: " << utilityPath << "\n";

  if (PrepareTempFolder()) {
    Pump();

    FolderList componentFolders;
    FolderList xgrdFolders;
    SelectComponents(componentFolders, xgrdFolders);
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

    if (ShowStatus(ui::kStatusCleaningUp)) {
      const bool removed = TempFolderIsOurs() && RemoveFolderTree(tempFolder);
      if (removed && succeeded) {
        if (progress) progress->SetProgress(100);
      } else if (!removed) {
        log << "Unable to delete temporary folder" << "\n";
      }
    }
    Pump();
  }

  log << "*** Ending packaging process ***" << "\n";
  if (succeeded) {
    ShowStatus(ui::kStatusComplete);
    log << "Trevalin completed successfully" << "\n";
  } else {
    ShowStatus(ui::kStatusFailed);
    log << "Trevalin failed" << "\n";
  }
  Pump();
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

// Removes a folder left by an earlier run and makes the folder afresh, private to the user, so
// that nobody can slip entries into it between the checks and the copy.
bool PackageBuilder::PrepareTempFolder() {
  if (!TempFolderIsOurs()) {
    succeeded = false;
    return false;
  }
  RemoveFolderTree(tempFolder);
  bool alreadyExists = false;
  std::string errorText;
  const fs::path folder = HostPath(tempFolder);
  boost::system::error_code ignored;
  fs::create_directories(folder.parent_path(), ignored);
  if (!platform::CreatePrivateFolder(folder.string(), alreadyExists, errorText) &&
      alreadyExists && !TempFolderIsOurs()) {
    succeeded = false;
    return false;
  }
  // Any other failure to make the folder is the copier's to report.
  return true;
}

void PackageBuilder::SelectComponents(FolderList& componentFolders, FolderList& xgrdFolders) {
  if (!ShowStatus(ui::kStatusSelectingComponents)) return;
  log << "About to establish which sub-packages to transfer..." << "\n";

  log << "Adding Varnex Freshline to the list" << "\n";
  componentFolders.push_back(L"vfl");
  log << "Adding Varnex Competitor Removal Tool to the list" << "\n";
  componentFolders.push_back(L"zap");
  componentFolders.push_back(L"zapper");

  if (settings.componentsInPackage) {
    log << "Adding Varnex Anti-Virus to the list" << "\n";
    componentFolders.push_back(L"korxp");
    if (settings.include32Bit) componentFolders.push_back(L"dfn");
    if (settings.include64Bit) componentFolders.push_back(L"dfn64");
    if (settings.includePatch) {
      log << "Adding Varnex Patch Agent to the list" << "\n";
      if (settings.include32Bit) componentFolders.push_back(L"ptk");
      if (settings.include64Bit) componentFolders.push_back(L"ptk64");
    }
    if (settings.managed) {
      log << "Adding Varnex Remote Messaging System to the list" << "\n";
      componentFolders.push_back(L"qmx");
    }
    if (settings.includeFirewall) {
      log << "Adding Varnex Client Firewall to the list" << "\n";
      componentFolders.push_back(L"fwl");
    }
    if (settings.includeNetx && settings.include32Bit) {
      log << "Adding Varnex Malicious Traffic Detection to the list" << "\n";
      componentFolders.push_back(L"netx");
    }
    if (settings.includeNetx && settings.include64Bit) {
      log << "Adding Varnex Malicious Traffic Detection to the list" << "\n";
      componentFolders.push_back(L"netx64");
    }
    xgrdFolders.clear();
    if (settings.includeExploitPrevention) {
      log << "Adding Exploit Prevention to the list" << "\n";
      xgrdFolders.insert(xgrdFolders.end(), {L"xgrd", L"scrub", L"xgrd64", L"scrub64"});
    }
  }

  if (progress) progress->SetProgress(20);
}

void PackageBuilder::CopyPackageData(const FolderList& componentFolders,
                                     const FolderList& xgrdFolders) {
  if (!ShowStatus(ui::kStatusCopying)) return;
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
  return copier.CopyFile(WidePath(HostPath(settings.programFolder) / "Retarget.exe"),
                         WidePath(HostPath(tempFolder) / "Retarget.exe"));
}

void PackageBuilder::CreateSetupScript() {
  if (!succeeded) return;
  if (!ShowStatus(ui::kStatusCreatingScript)) return;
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
    const fs::path folder = HostPath(path);
    if (!fs::exists(folder)) return false;
    fs::remove_all(folder);
  } catch (const fs::filesystem_error& error) {
    std::cout << "Error: " << error.what() << std::endl;
    return false;
  }
  return true;
}
