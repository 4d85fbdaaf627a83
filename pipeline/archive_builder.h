// The last packaging step's operations: run the 7-Zip archiver over the temporary package
// folder, write the self-extractor's configuration block, join module, block and archive into
// the package, and remove the intermediate archive. They share one success flag.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/logging.h"
#include "core/progress.h"

namespace pipeline {

class ArchiveBuilder {
 public:
  // progress is not owned; it is pumped while the archiver runs. The intermediate archive goes
  // into archiveFolder when given, else into the output folder. noteLeftover, when given, learns
  // the path of every file the step makes and would leave behind if the process were killed.
  ArchiveBuilder(const std::wstring& archiverPath, core::IProgress* progress,
                 const std::wstring& archiveFolder = std::wstring(),
                 std::function<void(const std::string&)> noteLeftover = nullptr);

  // Archives everything in contentFolder as trevalin_archive.7z in the archive folder. The archiver's
  // result alone decides the flag afterwards.
  void RunArchiver(const std::wstring& contentFolder, const std::wstring& outputFolder);
  // Brings earlierArchive, an archive of the same content but for the files named (relative to
  // contentFolder), up to date as the intermediate archive: it takes the archive's place, then
  // the archiver compresses only the files named, with the same switches. Logs as RunArchiver
  // does, and the command line. Answers false, leaving the flag as it was and no archive behind,
  // when that did not work: the caller then archives afresh.
  bool UpdateArchive(const std::wstring& contentFolder, const std::wstring& outputFolder,
                     const std::vector<std::wstring>& files, const std::string& earlierArchive);
  // Writes folder/trevalin_setup.txt, the block that makes the package unpack itself into
  // %temp%\trevalin_temp and run executeFile (setup.vbs, or the native launcher).
  void WriteSfxConfig(const std::wstring& folder,
                      const std::wstring& executeFile = L"setup.vbs");
  // Joins programFolder/7za/7zSD.sfx, tempFolder/trevalin_setup.txt and the archive into
  // outputFolder/outputName (outputFolder/VarnexEndpoint.exe when the name is empty). The
  // package appears only when complete; an earlier one survives a failed join.
  void JoinExecutable(const std::wstring& tempFolder, const std::wstring& outputFolder,
                      const std::wstring& outputName, const std::wstring& programFolder);
  // Deletes trevalin_archive.7z in the archive folder (folder when none was given); a missing
  // archive fails only when mustExist.
  void RemoveArchive(const std::wstring& folder, bool mustExist);

  bool Succeeded() const { return ok; }

  // The package JoinExecutable writes for these arguments.
  static std::wstring PackagePath(const std::wstring& outputFolder, const std::wstring& outputName);

  // Where the intermediate archive goes.
  std::wstring ArchivePath(const std::wstring& outputFolder) const;
  // The switches every archive is made with.
  static const std::vector<std::string>& ArchiverSwitches();

 private:

  std::wstring archiverPath;
  std::wstring archiveFolder;
  std::function<void(const std::string&)> noteLeftover;
  bool ok;
  core::CLogging& log;
  core::IProgress* progress;
};

}  // namespace pipeline
