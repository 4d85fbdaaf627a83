// The archive step of a packaging run: archive the temporary package folder, write the
// self-extractor block, join the package and remove the intermediate archive.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include <utility>

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

#include "core/host_path.h"
#include "core/string_table.h"
#include "launcher/launcher_data.h"
#include "pipeline/archive_builder.h"
#include "pipeline/archive_cache.h"
#include "pipeline/build_record.h"
#include "pipeline/package_builder.h"
#include "pipeline/package_signing.h"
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

// Opens the archive cache and computes the key of this run's archive; says in one log line why
// when the cache is not used.
bool OpenArchiveCache(const core::PackageSettings& settings, const std::wstring& contentFolder,
                      const std::wstring& archiverPath,
                      const std::vector<std::string>& perPackageNames, ArchiveCache& cache,
                      std::string& key, core::CLogging& log) {
  if (!settings.useArchiveCache) {
    log << "Archive cache not used: -nocache given" << "\n";
    return false;
  }
  // An updated archive holds the same items but not the same bytes as a fresh one.
  if (SourceDateEpoch() >= 0) {
    log << "Archive cache not used: SOURCE_DATE_EPOCH asks for reproducible bytes" << "\n";
    return false;
  }
  std::string reason;
  const unsigned long long limitMiB = settings.archiveCacheLimitMiB;
  const std::uint64_t limitBytes =
      limitMiB > (UINT64_MAX >> 20) ? UINT64_MAX : static_cast<std::uint64_t>(limitMiB) << 20;
  if (!cache.Open(DefaultArchiveCacheFolder(), limitBytes, reason)) {
    log << "Archive cache not used:" << platform::WideFromAnsi(reason) << "\n";
    return false;
  }
  ArchiveKeyInputs inputs;
  inputs.contentFolder = core::HostPath(contentFolder).string();
  inputs.perPackageNames = perPackageNames;
  inputs.archiverProgram = core::HostPath(archiverPath).string();
  inputs.switches = ArchiveBuilder::ArchiverSwitches();
  key = ComputeArchiveKey(inputs, reason);
  if (key.empty()) {
    log << "Archive cache not used: cannot read" << platform::WideFromAnsi(reason) << "\n";
    return false;
  }
  return true;
}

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

  // Signing needs its private folder and pass phrase before anything is signed; its settings
  // are checked before the archiver spends its time.
  std::unique_ptr<RunSigning> signing;
  if (settings.SignsPackage()) {
    signing = std::make_unique<RunSigning>(
        settings, core::HostPath(tempFolder).parent_path().string(), [this] { Pump(); },
        [this](const std::string& path) { runLock.Note(path); });
    if (!SigningStarted(*signing)) {
      log << "Failed to create an archive at:" << outputFolder << "\n";
      succeeded = false;
      return;
    }
  }

  ArchiveBuilder builder(utilityPath, progress, platform::WideFromAnsi(archiveFolder),
                         [this](const std::string& partial) { runLock.Note(partial); });
  // Only the folder this run filled is packed.
  bool intact = TempFolderIntact();
  const bool prepared = intact && PrepareContent(signing.get());
  const bool native = settings.launcher == core::LauncherKind::kNative;
  // What differs between packages of one distribution: everything else is reused from the cache.
  const std::wstring perPackageFile = native ? launcher::kLauncherDataName : L"setup.vbs";
  ArchiveCache cache;
  std::string key;
  // The key covers the content as it is archived: signed programs, fixed times.
  const bool cached = intact && prepared &&
                      OpenArchiveCache(settings, tempFolder, utilityPath,
                                       {platform::AnsiFromWide(perPackageFile)}, cache, key, log);
  if (intact && prepared) {
    // The cached archive is fetched beside where the intermediate archive goes.
    const std::string earlier = archiveFolder + "/reused.7z";
    bool reused = false;
    if (cached) {
      std::string detail;
      switch (cache.Fetch(key, earlier, detail)) {
        case ArchiveCache::Fetched::kHit:
          log << "Reusing the cached archive" << platform::WideFromAnsi(key) << "from"
              << platform::WideFromAnsi(detail) << "\n";
          reused = builder.UpdateArchive(tempFolder, outputFolder, {perPackageFile}, earlier);
          break;
        case ArchiveCache::Fetched::kDamaged:
          log << "Discarded the damaged cached archive" << platform::WideFromAnsi(key) << ":"
              << platform::WideFromAnsi(detail) << "\n";
          break;
        case ArchiveCache::Fetched::kMiss:
          break;
      }
    }
    if (!reused) {
      builder.RunArchiver(tempFolder, outputFolder);
      std::string reason;
      if (cached && builder.Succeeded()) {
        if (cache.Store(key, core::HostPath(builder.ArchivePath(outputFolder)).string(),
                        reason)) {
          log << "Kept the archive in the archive cache as" << platform::WideFromAnsi(key)
              << "\n";
        } else {
          log << "Archive not kept in the archive cache:" << platform::WideFromAnsi(reason)
              << "\n";
        }
      }
    }
  }
  intact = intact && TempFolderIntact();
  // A signed package is joined in the archive's folder and reaches the output path only signed.
  const std::wstring joinFolder = signing ? platform::WideFromAnsi(archiveFolder) : outputFolder;
  const std::wstring joinName = signing ? L"unsigned.exe" : outputName;
  if (intact && prepared) {
    builder.WriteSfxConfig(tempFolder, native ? launcher::kLauncherProgramName : L"setup.vbs");
    builder.JoinExecutable(tempFolder, joinFolder, joinName, settings.programFolder);
    builder.RemoveArchive(outputFolder, true);
  }
  succeeded = intact && prepared && builder.Succeeded();
  if (succeeded && signing) {
    succeeded = PlaceSignedPackage(*signing, ArchiveBuilder::PackagePath(joinFolder, joinName),
                                   archiveFolder,
                                   ArchiveBuilder::PackagePath(outputFolder, outputName));
  }
  if (succeeded) {
    packagePath = ArchiveBuilder::PackagePath(outputFolder, outputName);
    if (!settings.buildRecordPath.empty()) {
      archiverVersion = ArchiverVersion(core::HostPath(utilityPath).string(), archiveFolder);
    }
    log << "Successfully created an archive at:" << outputFolder << "\n";
    if (progress != nullptr) progress->SetProgress(80);
  } else {
    log << "Failed to create an archive at:" << outputFolder << "\n";
  }
}

}  // namespace pipeline
