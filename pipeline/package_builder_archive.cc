// The archive step of a packaging run: archive the temporary package folder, write the
// self-extractor block, join the package and remove the intermediate archive.
#include <string>
#include <utility>

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

#include "core/host_path.h"
#include "core/string_table.h"
#include "pipeline/archive_builder.h"
#include "pipeline/package_builder.h"
#include "platform/private_folder.h"
#include "platform/text_encoding.h"

namespace pipeline {

namespace {

// Removes the intermediate archive's folder, with whatever a failed or stopped step left in it.
class ArchiveFolderRemoval {
 public:
  ArchiveFolderRemoval(std::string folder, core::CLogging& log)
      : folder(std::move(folder)), log(log) {}
  ~ArchiveFolderRemoval() {
    namespace fs = boost::filesystem;
    boost::system::error_code error;
    const bool archiveLeft = !fs::is_empty(folder, error) && !error;
    fs::remove_all(folder, error);
    if (error) {
      log << "Unable to remove the archive folder" << platform::WideFromAnsi(folder) << "\n";
    } else if (archiveLeft) {
      log << "Removed the incomplete archive in" << platform::WideFromAnsi(folder) << "\n";
    }
  }
  ArchiveFolderRemoval(const ArchiveFolderRemoval&) = delete;
  ArchiveFolderRemoval& operator=(const ArchiveFolderRemoval&) = delete;

 private:
  std::string folder;
  core::CLogging& log;
};

}  // namespace

void PackageBuilder::CreateArchive() {
  if (!succeeded) return;
  std::wstring status;
  if (!core::LoadText(core::kStatusCreatingArchive, status)) return;
  if (progress != nullptr) progress->SetStatusText(status);
  log << "About to create self extracting archive..." << "\n";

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

  // The intermediate archive gets a folder of its own, so that it never meets a file of the
  // user's, nor another run's archive in the same output folder; the folder goes whichever way
  // the step ends.
  std::string errorText;
  boost::system::error_code ignored;
  // A missing output folder is made, as the archiver would make it for the archive.
  boost::filesystem::create_directories(core::HostPath(outputFolder), ignored);
  const std::string archiveFolder = platform::CreateUniqueFolder(
      core::HostPath(outputFolder).string() + "/.trevalin_archive-XXXXXX", errorText);
  if (archiveFolder.empty()) {
    log << "Failed to create a folder for the archive in" << outputFolder << ":"
        << platform::WideFromAnsi(errorText) << "\n";
    log << "Failed to create an archive at:" << outputFolder << "\n";
    succeeded = false;
    return;
  }
  runLock.Note(archiveFolder);
  const ArchiveFolderRemoval removal(archiveFolder, log);

  ArchiveBuilder builder(utilityPath, progress, platform::WideFromAnsi(archiveFolder),
                         [this](const std::string& partial) { runLock.Note(partial); });
  // Only the folder this run filled is packed.
  bool intact = TempFolderIntact();
  if (intact) builder.RunArchiver(tempFolder, outputFolder);
  intact = intact && TempFolderIntact();
  if (intact) {
    builder.WriteSfxConfig(tempFolder);
    builder.JoinExecutable(tempFolder, outputFolder, outputName, settings.programFolder);
    builder.RemoveArchive(outputFolder, true);
  }
  succeeded = intact && builder.Succeeded();

  if (succeeded) {
    log << "Successfully created an archive at:" << outputFolder << "\n";
    if (progress != nullptr) progress->SetProgress(80);
  } else {
    log << "Failed to create an archive at:" << outputFolder << "\n";
  }
}

}  // namespace pipeline
