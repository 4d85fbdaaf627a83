// The last packaging step's operations: run the 7-Zip archiver over the temporary package
// folder, write the self-extractor's configuration block, join module, block and archive into
// the package, and remove the intermediate archive. They share one success flag.
#pragma once

#include <functional>
#include <string>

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
  // Writes folder/trevalin_setup.txt, the block that makes the package unpack itself into
  // %temp%\trevalin_temp and run setup.vbs.
  void WriteSfxConfig(const std::wstring& folder);
  // Joins programFolder/7za/7zSD.sfx, tempFolder/trevalin_setup.txt and the archive into
  // outputFolder/outputName (outputFolder/VarnexEndpoint.exe when the name is empty). The
  // package appears only when complete; an earlier one survives a failed join.
  void JoinExecutable(const std::wstring& tempFolder, const std::wstring& outputFolder,
                      const std::wstring& outputName, const std::wstring& programFolder);
  // Deletes trevalin_archive.7z in the archive folder (folder when none was given); a missing
  // archive fails only when mustExist.
  void RemoveArchive(const std::wstring& folder, bool mustExist);

  bool Succeeded() const { return ok; }

 private:
  std::wstring ArchivePath(const std::wstring& outputFolder) const;

  std::wstring archiverPath;
  std::wstring archiveFolder;
  std::function<void(const std::string&)> noteLeftover;
  bool ok;
  core::CLogging& log;
  core::IProgress* progress;
};

}  // namespace pipeline
