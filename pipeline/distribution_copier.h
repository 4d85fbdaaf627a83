// Copies the chosen parts of a software distribution folder into the temporary package folder,
// checks that the chosen components are there and decides which root files travel along.
#pragma once

#include <string>
#include <vector>

#include <boost/filesystem/file_status.hpp>
#include <boost/filesystem/path.hpp>

#include "core/logging.h"
#include "core/progress.h"
#include "platform/file_join.h"

namespace pipeline {

class DistributionCopier {
 public:
  // Both lists hold lower-case folder names; the copier keeps its own copies.
  DistributionCopier(const std::vector<std::wstring>& componentFolders,
                     const std::vector<std::wstring>& xgrdFolders, core::IProgress* progress);

  // Copies the matched component folders and root files of source (and of the exploit-prevention
  // folder "ZOREZID" beside it, when that list is not empty) into destination. Management files
  // travel only in a managed package. Links are never followed: a symbolic link or a special
  // file (FIFO, socket, device) among the entries fails the copy with a log line naming it. A
  // folder listing that cannot be opened or continued raises boost::filesystem::filesystem_error;
  // every other failure is logged and answers false.
  bool CopyPackage(const std::wstring& source, const std::wstring& destination,
                   bool managedPackage);

  // Copies one file without overwriting; true only when the target exists afterwards.
  // Independent of the result of CopyPackage.
  bool CopyFile(const std::wstring& from, const std::wstring& to);

 private:
  using Path = boost::filesystem::path;

  void CollectEntries(const Path& folder, std::vector<Path>& matchedFolders,
                      std::vector<Path>& rootFiles, const std::vector<std::wstring>& names);
  void CopyDirectory(const Path& from, const Path& to);
  bool CopyFile(const Path& from, const Path& to,
                platform::LinkAtSource links = platform::LinkAtSource::kRefuse);
  // Logs one line naming an entry that is neither a regular file nor a folder, and fails the copy.
  void Refuse(const Path& entry, boost::filesystem::file_type type);
  bool CopyRoutingConfig(const std::wstring& source, const std::wstring& destination);
  void CopyFolders(const std::vector<Path>& folders, const Path& destination);
  void CopyRootFiles(const std::vector<Path>& files, const Path& destination,
                     bool managedPackage);
  void Pump();

  std::vector<std::wstring> componentFolders;
  std::vector<std::wstring> xgrdFolders;
  core::CLogging& log;
  core::IProgress* progress;
  bool ok;
};

}  // namespace pipeline
