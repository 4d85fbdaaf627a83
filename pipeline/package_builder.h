// Runs one packaging run: selects the components, copies them with Retarget.exe into the
// temporary package folder, writes the setup script, builds the self-extracting package,
// removes the temporary package folder and reports every step to the progress sink.
#pragma once

#include <string>
#include <vector>

#include "core/logging.h"
#include "core/package_settings.h"
#include "core/progress.h"
#include "pipeline/component_selection.h"
#include "platform/private_folder.h"
#include "platform/run_lock.h"

namespace pipeline {

class DistributionCopier;

class PackageBuilder {
 public:
  using FolderList = pipeline::FolderList;

  // Takes its own copy of the settings; the sink must outlive the builder.
  PackageBuilder(const core::PackageSettings& settings, core::IProgress* progress);

  // The whole run. Ordinary failures end in Succeeded() false; a distribution folder listing
  // that cannot be opened or continued raises boost::filesystem::filesystem_error.
  void Run();
  bool Succeeded() const { return succeeded; }

  // Fills the two empty lists with the lower-case names of the component folders and of the
  // exploit-prevention folders that the settings choose.
  void SelectComponents(FolderList& componentFolders, FolderList& xgrdFolders);

  // The temporary package folder of a run: "$TEMP/Trevalin" when TEMP is set, else a name that
  // carries the user id inside TMPDIR or /tmp, since those are shared with other users.
  static std::wstring TemporaryPackageFolder();

  // Whether a leftover path noted by an earlier run has a name that this program gives: the
  // temporary package folder, the intermediate archive's folder, a partial package.
  static bool IsLeftoverName(const std::wstring& path, const std::wstring& tempFolder);

 private:
  friend class PackageBuilderTestAccess;

  bool TempFolderIsOurs();
  bool TempFolderIntact();
  bool LockRun();
  void RemoveLeftovers();
  void ForgetRemovedLeftovers();
  bool PrepareTempFolder();
  void CopyPackageData(const FolderList& componentFolders, const FolderList& xgrdFolders);
  bool CopyRetarget(DistributionCopier& copier);
  void CreateSetupScript();
  void CreateArchive();
  bool RemoveFolderTree(const std::wstring& path);
  bool ShowStatus(int textId);
  void Tell(const std::wstring& message);
  void Pump();

  core::PackageSettings settings;
  core::IProgress* progress;
  std::wstring tempFolder;
  std::wstring utilityPath;
  bool succeeded;
  core::CLogging& log;
  // Held for the whole run: runs sharing the temporary folder work one after the other, and the
  // lock file records what this run would leave behind if it were killed.
  platform::RunLock runLock;
  // The temporary package folder as made by this run; its name must still lead to it before
  // its contents are packed and before it is removed.
  platform::HeldFolder heldTempFolder;
};

}  // namespace pipeline
