// The archive step of a packaging run: archive the temporary package folder, write the
// self-extractor block, join the package and remove the intermediate archive.
#include <string>

#include <boost/filesystem/path.hpp>

#include "core/host_path.h"
#include "core/string_table.h"
#include "launcher/launcher_data.h"
#include "pipeline/archive_builder.h"
#include "pipeline/package_builder.h"

namespace pipeline {

void PackageBuilder::CreateArchive() {
  if (!succeeded) return;
  std::wstring status;
  if (!core::LoadText(core::kStatusCreatingArchive, status)) return;
  if (progress != nullptr) progress->SetStatusText(status);
  log << "About to create self extracting archive..." << "\n";

  ArchiveBuilder builder(utilityPath, progress);

  std::wstring outputFolder;
  std::wstring outputName;
  if (settings.outputIsFolder) {
    outputFolder = settings.outputPath;
  } else {
    const boost::filesystem::path output = core::HostPath(settings.outputPath);
    outputFolder = core::WidePath(output.parent_path());
    outputName = core::WidePath(output.filename());
    // A bare file name means the current folder, not the root the appended names would give.
    if (outputFolder.empty()) outputFolder = L".";
  }

  builder.RunArchiver(tempFolder, outputFolder);
  builder.WriteSfxConfig(tempFolder, settings.launcher == core::LauncherKind::kNative
                                         ? launcher::kLauncherProgramName
                                         : L"setup.vbs");
  builder.JoinExecutable(tempFolder, outputFolder, outputName, settings.programFolder);
  builder.RemoveArchive(outputFolder, true);
  succeeded = builder.Succeeded();

  if (succeeded) {
    log << "Successfully created an archive at:" << outputFolder << "\n";
    if (progress != nullptr) progress->SetProgress(80);
  } else {
    log << "Failed to create an archive at:" << outputFolder << "\n";
  }
}

}  // namespace pipeline
