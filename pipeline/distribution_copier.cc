/*
 * Copies a distribution into a package folder. CopyPackage lists the source's root files and those
 * top-level folders named in the component list. When the exploit-prevention list is not empty, it
 * does the same for a ZOREZID folder beside the source. It checks that enough folders were found,
 * then copies folders recursively and root files under a level named after the source folder. The
 * ok flag is shared: any failure clears it, later steps are skipped, and CopyPackage returns it.
 * Links, FIFOs, sockets and devices are refused, and Pump runs between entries.
 */
#include "pipeline/distribution_copier.h"

#include <algorithm>

#include <boost/filesystem/operations.hpp>

#include "core/host_path.h"
#include "core/string_table.h"
#include "platform/file_join.h"
#include "platform/process.h"

namespace pipeline {

namespace fs = boost::filesystem;

namespace {

// Folder names are compared as the target's file system does: without regard to letter case.
std::wstring LowerCase(std::wstring text) {
  // Only ASCII A to Z are folded; other letters keep their case.
  for (auto& c : text) {
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  }
  return text;
}

bool Contains(const std::vector<std::wstring>& names, const std::wstring& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// What an entry is, in the refusal line, when it is neither a regular file nor a folder.
const char* KindOf(fs::file_type type) {
  switch (type) {
    case fs::symlink_file: return "a symbolic link";
    case fs::fifo_file: return "a FIFO";
    case fs::socket_file: return "a socket";
    case fs::block_file:
    case fs::character_file: return "a device";
    default: return "not a regular file";
  }
}

}  // namespace

DistributionCopier::DistributionCopier(const std::vector<std::wstring>& componentFolders,
                                       const std::vector<std::wstring>& xgrdFolders,
                                       core::IProgress* progress)
    : componentFolders(componentFolders),
      xgrdFolders(xgrdFolders),
      log(core::CLogging::Instance()),
      progress(progress),
      ok(true) {}

// Between entries the copy also watches for a stop request (Ctrl+C in a console run), so that
// an interrupted run ends soon and its driver removes what was copied.
void DistributionCopier::Pump() {
  if (progress) progress->PumpMessages();
  // Logged once: after ok is false, later stop requests add no line.
  if (ok && platform::StopRequested()) {
    log << "Copying stopped on request" << "\n";
    ok = false;
  }
}

bool DistributionCopier::CopyPackage(const std::wstring& source, const std::wstring& destination,
                                     bool managedPackage) {
  // With an empty exploit-prevention list the ZOREZID folder is never looked at.
  const bool withXgrd = !xgrdFolders.empty();
  const Path sourcePath = core::HostPath(source);
  const Path destinationPath = core::HostPath(destination);
  const Path xgrdPath = sourcePath.parent_path() / "ZOREZID";

  log << "About to copy package from source..." << "\n";
  log << "Target:" << source << "destination:" << destination << "\n";
  Pump();

  // A failure here clears ok, but collecting still runs and logs; only copying is skipped.
  try {
    if (!fs::exists(destinationPath)) fs::create_directories(destinationPath);
  } catch (const fs::filesystem_error& error) {
    log << "Boost file system error:" << error.what() << "\n";
    ok = false;
  }

  log << "Creating new directory structure" << "\n";
  std::vector<Path> sourceFolders, sourceFiles, xgrdFoldersFound, xgrdFiles;
  CollectEntries(sourcePath, sourceFolders, sourceFiles, componentFolders);
  if (withXgrd) CollectEntries(xgrdPath, xgrdFoldersFound, xgrdFiles, xgrdFolders);

  std::vector<std::wstring> foundNames;
  for (const auto& folder : sourceFolders)
    foundNames.push_back(LowerCase(core::WidePath(folder.filename())));
  // zapper, dfn and dfn64 may be missing from a distribution, so each one chosen but not found
  // lowers the count. For example, five chosen folders with dfn chosen and absent give 4, and four
  // matched folders pass.
  std::size_t expected = componentFolders.size();
  const struct {
    const wchar_t* name;
    const char* present;
    const char* absent;
  } optionalFolders[] = {
      {L"zapper", "Standalone ZAP is to be included", "Standalone ZAP not found"},
      {L"dfn", "DFN is to be included", "DFN not found"},
      {L"dfn64", "DFN64 is to be included", "DFN64 not found"},
  };
  for (const auto& optional : optionalFolders) {
    const bool found = Contains(foundNames, optional.name);
    log << (found ? optional.present : optional.absent) << "\n";
    // expected > 0 keeps the unsigned count from wrapping below zero.
    if (!found && Contains(componentFolders, optional.name) && expected > 0) --expected;
  }
  // Fewer matched folders than expected ends the run with the components-missing text naming the
  // source.
  if (sourceFolders.size() < expected) {
    std::wstring pattern;
    core::LoadText(core::kComponentsMissing, pattern);
    log << core::FormatText(pattern, {source}) << "\n";
    ok = false;
  }

  if (ok) CopyFolders(sourceFolders, destinationPath);
  if (ok && withXgrd) CopyFolders(xgrdFoldersFound, destinationPath);
  if (!managedPackage && ok) {
    log << "Unmanaged package - ignoring rootcert.pem and routing.cfg" << "\n";
  }
  if (ok) {
    log << "Copying root files" << "\n";
    CopyRootFiles(sourceFiles, destinationPath, managedPackage);
  }
  if (ok && withXgrd) CopyRootFiles(xgrdFiles, destinationPath, managedPackage);
  // Only managed packages get the routing.cfg from the source's qmx folder, placed directly in
  // destination.
  if (managedPackage && ok && !CopyRoutingConfig(source, destination)) ok = false;
  return ok;
}

void DistributionCopier::CollectEntries(const Path& folder, std::vector<Path>& matchedFolders,
                                        std::vector<Path>& rootFiles,
                                        const std::vector<std::wstring>& names) {
  if (!fs::exists(folder)) {
    log << "Source is invalid. Aborting transfer" << "\n";
    ok = false;
    return;
  }
  // Entries come in the file system's order, unsorted; symlink_status reports a link as a link, so
  // it is refused rather than followed.
  for (fs::directory_iterator entry(folder), end; entry != end; ++entry) {
    try {
      const fs::file_type type = entry->symlink_status().type();
      if (type == fs::directory_file) {
        // Names are lower-cased before the lookup, so the lists must hold lower-case names.
        if (Contains(names, LowerCase(core::WidePath(entry->path().filename())))) {
          matchedFolders.push_back(entry->path());
        }
      } else if (type == fs::regular_file) {
        rootFiles.push_back(entry->path());
      } else {
        Refuse(entry->path(), type);
      }
    } catch (const fs::filesystem_error& error) {
      log << "Boost file system error:" << error.what() << "\n";
      ok = false;
    }
  }
}

void DistributionCopier::Refuse(const Path& entry, fs::file_type type) {
  log << "Refusing to pack" << core::WidePath(entry) << "because it is" << KindOf(type)
      << "; a distribution may hold only regular files and folders" << "\n";
  ok = false;
}

void DistributionCopier::CopyFolders(const std::vector<Path>& folders, const Path& destination) {
  for (const auto& folder : folders) {
    // The target keeps the source folder's name as a level: /src/dist/vfl goes to
    // destination/dist/vfl.
    CopyDirectory(folder, destination / folder.parent_path().filename() / folder.filename());
    Pump();
    if (!ok) break;
  }
}

void DistributionCopier::CopyRootFiles(const std::vector<Path>& files, const Path& destination,
                                       bool managedPackage) {
  for (const auto& file : files) {
    const Path name = file.filename();
    // Unmanaged packages skip these two root files by exact name.
    if (!managedPackage && (name == "rootcert.pem" || name == "routing.cfg")) continue;
    if (!CopyFile(file, destination / file.parent_path().filename() / name)) {
      log << "Failed to copy file:" << core::WidePath(file) << "\n";
      ok = false;
    }
    Pump();
    if (!ok) break;
  }
}

void DistributionCopier::CopyDirectory(const Path& from, const Path& to) {
  log << "Copying directory from: " << core::WidePath(from) << "to:" << core::WidePath(to) << "\n";
  // create_directory makes one level only, so the parent and then the target are made in turn; the
  // destination itself comes from CopyPackage.
  for (const Path& folder : {to.parent_path(), to}) {
    try {
      if (!fs::exists(folder)) fs::create_directory(folder);
    } catch (const fs::filesystem_error& error) {
      log << "Boost file system error:" << error.what() << "\n";
      ok = false;
      return;
    }
  }
  for (fs::directory_iterator entry(from), end; entry != end; ++entry) {
    const Path name = entry->path().filename();
    try {
      // symlink_status does not follow a link, so a link inside the tree is refused rather than
      // copied through.
      const fs::file_type type = fs::symlink_status(from / name).type();
      if (type == fs::directory_file) {
        // Recursion follows folder depth; a failure deep down clears ok, and each level's loop
        // breaks after its Pump.
        CopyDirectory(from / name, to / name);
      } else if (type != fs::regular_file) {
        Refuse(from / name, type);
      } else if (!CopyFile(from / name, to / name)) {
        ok = false;
      }
    } catch (const fs::filesystem_error& error) {
      log << "Boost file system error:" << error.what() << "\n";
      ok = false;
    }
    Pump();
    if (!ok) break;
  }
}

namespace {

// Boost's copy_file forces every copy to disk, which made the copy several times slower than
// cp; this copy does not, and its failures come out as the same file-system errors. Files of the
// distribution are never read through a link (it could lead anywhere on the machine).
void CopyNewFile(const fs::path& from, const fs::path& to,
                 platform::LinkAtSource links = platform::LinkAtSource::kRefuse) {
  // A nonzero system error code is wrapped in filesystem_error, so callers catch it like Boost's
  // own copy failures.
  if (const int error = platform::CopyToNewFile(from.string(), to.string(), links)) {
    throw fs::filesystem_error("boost::filesystem::copy_file", from, to,
                               boost::system::error_code(error, boost::system::system_category()));
  }
}

}  // namespace

// The program's own files (Retarget.exe) may be installed as links; only the distribution's may not.
bool DistributionCopier::CopyFile(const std::wstring& from, const std::wstring& to) {
  // Converts both paths and follows a link at the source.
  return CopyFile(core::HostPath(from), core::HostPath(to), platform::LinkAtSource::kFollow);
}

bool DistributionCopier::CopyFile(const Path& from, const Path& to, platform::LinkAtSource links) {
  log << "Copying file from: " << core::WidePath(from) << "to:" << core::WidePath(to) << "\n";
  try {
    CopyNewFile(from, to, links);
    // A copy that reports success but leaves no file at the target still counts as failed.
    if (!fs::exists(to)) return false;
  } catch (const fs::filesystem_error& error) {
    log << "Boost file system error:" << error.what() << "\n";
    return false;
  }
  Pump();
  return true;
}

bool DistributionCopier::CopyRoutingConfig(const std::wstring& source,
                                           const std::wstring& destination) {
  log << "Checking if routing.cfg exists in the QMX folder..." << "\n";
  const Path from = core::HostPath(source) / "qmx" / "routing.cfg";
  const Path to = core::HostPath(destination) / "routing.cfg";
  try {
    // A missing routing.cfg in qmx is not an error: nothing is copied and true is returned.
    if (fs::exists(from)) {
      // Any routing.cfg already at the target is removed before the copy.
      if (fs::exists(to)) fs::remove(to);
      log << "Copying:" << core::WidePath(from) << "to:" << core::WidePath(to) << "\n";
      CopyNewFile(from, to);
    }
  } catch (const fs::filesystem_error& error) {
    log << "Boost file system error:" << error.what() << "\n";
    return false;
  }
  return true;
}

}  // namespace pipeline
