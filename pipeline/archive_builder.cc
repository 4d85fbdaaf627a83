/*
 * Drives the packaging step. RunArchiver or UpdateArchive produces the intermediate 7-Zip archive,
 * WriteSfxConfig writes the self-extractor block, JoinExecutable joins module, block and archive
 * into the package, and RemoveArchive deletes the intermediate archive. Each step except
 * UpdateArchive's fallback checks the shared ok flag first and does nothing once an earlier step
 * has failed, so a caller can run the sequence and read Succeeded() at the end. The archiver gets
 * absolute paths as separate arguments through platform::RunProgram, and the progress object is
 * pumped while it runs.
 */
#include "pipeline/archive_builder.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "core/host_path.h"
#include "pipeline/package_layout.h"
#include "platform/file_join.h"
#include "platform/process.h"
#include "platform/text_encoding.h"

namespace pipeline {

namespace {

// Each name begins with a slash and is appended directly to a folder path.
const wchar_t kArchiveName[] = L"/trevalin_archive.7z";
const wchar_t kConfigName[] = L"/trevalin_setup.txt";
const wchar_t kModuleName[] = L"/7za/7zSD.sfx";
const wchar_t kDefaultPackageName[] = L"/VarnexEndpoint.exe";

// Narrow host form of a path, as fopen and JoinFiles take it.
std::string HostText(const std::wstring& path) { return core::HostPath(path).string(); }

// A child sees a relative path beginning with "-" or "@" as a switch or a list file, and might
// run in another folder: it is given absolute paths only.
std::string AbsoluteHostText(const std::wstring& path) {
  return boost::filesystem::absolute(core::HostPath(path)).string();
}

std::wstring Quoted(const std::wstring& path) { return L"\"" + path + L"\""; }

// Deleter for unique_ptr, so every early return closes the file.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

// The flag starts true; each step sets it to false on failure, and later steps then do nothing.
ArchiveBuilder::ArchiveBuilder(const std::wstring& archiverPath, core::IProgress* progress,
                               const std::wstring& archiveFolder,
                               std::function<void(const std::string&)> noteLeftover)
    : archiverPath(archiverPath),
      archiveFolder(archiveFolder),
      noteLeftover(std::move(noteLeftover)),
      ok(true),
      log(core::CLogging::Instance()),
      progress(progress) {}

std::wstring ArchiveBuilder::PackagePath(const std::wstring& outputFolder,
                                         const std::wstring& outputName) {
  // Examples: folder "out" with an empty name gives out/VarnexEndpoint.exe; with "pkg.exe" it
  // gives out/pkg.exe.
  return outputName.empty() ? outputFolder + kDefaultPackageName : outputFolder + L"/" + outputName;
}

std::wstring ArchiveBuilder::ArchivePath(const std::wstring& outputFolder) const {
  // With archiveFolder "tmp" the archive is tmp/trevalin_archive.7z, whatever the output folder;
  // with none it is outputFolder/trevalin_archive.7z.
  return (archiveFolder.empty() ? outputFolder : archiveFolder) + kArchiveName;
}

void ArchiveBuilder::RunArchiver(const std::wstring& contentFolder,
                                 const std::wstring& outputFolder) {
  if (!ok) return;
  log << "About to run self-extracting archive tool..." << "\n";
  // An old archive is cleared first, since the add command would otherwise add to it. A failed
  // removal is overridden below by the exit code.
  RemoveArchive(outputFolder, false);

  const std::wstring archive = ArchivePath(outputFolder);
  // 7-Zip expands the wildcard itself; no shell sees any of these. "--" ends the switches, so
  // that no path is read as one.
  std::vector<std::string> arguments = {AbsoluteHostText(archiverPath), "a", "-r"};
  // The same switches UpdateArchive uses, so an updated archive matches a fresh one.
  arguments.insert(arguments.end(), ArchiverSwitches().begin(), ArchiverSwitches().end());
  arguments.insert(arguments.end(),
                   {"--", AbsoluteHostText(archive), AbsoluteHostText(contentFolder + L"/*")});
  log << "Calling" << archiverPath << "with source:" << contentFolder
      << "and destination:" << outputFolder << "\n";

  // When RunProgram calls back, this pumps the progress object's messages, if there is a progress
  // object.
  const unsigned long exitCode = platform::RunProgram(arguments, [this] {
    if (progress != nullptr) progress->PumpMessages();
  });

  // Cleared first, so every exit code other than 0, including codes not listed, leaves the step
  // failed.
  ok = false;
  switch (exitCode) {
    case 0:
      log << "Successfully invoked archiver tool" << "\n";
      ok = true;
      break;
    case 1:
      log << "Failed to invoke archiver tool: One or more files were locked and could not be "
             "compressed. Return code:"
          << exitCode << "\n";
      break;
    case 2:
      log << "Failed to invoke archiver tool: A fatal error occurred in the archiver tool. "
             "Return code:"
          << exitCode << "\n";
      break;
    case 7:
      log << "Failed to invoke archiver tool: Command-line error. Return code:" << exitCode << "\n";
      break;
    case 8:
      log << "Failed to invoke archiver tool: Insufficient memory for archiving operation. "
             "Return code:"
          << exitCode << "\n";
      break;
    case 255:
      log << "Failed to invoke archiver tool: User cancelled archiving operation. Return code:"
          << exitCode << "\n";
      break;
    default:
      log << "Failed to invoke archiver tool: Return code:" << exitCode << "\n";
      break;
  }

  // A run stopped by the user leaves no partial archive behind.
  if (platform::StopRequested()) {
    // The error_code overload reports failure instead of throwing, and a missing archive simply
    // yields false.
    boost::system::error_code error;
    if (boost::filesystem::remove(core::HostPath(archive), error)) {
      log << "Removed the incomplete archive" << archive << "\n";
    }
  }
}

const std::vector<std::string>& ArchiveBuilder::ArchiverSwitches() {
  // Built once on the first call and shared by every later caller.
  static const std::vector<std::string> switches = {"-mx5", "-mmt", "-ms=e256m"};
  return switches;
}

bool ArchiveBuilder::UpdateArchive(const std::wstring& contentFolder,
                                   const std::wstring& outputFolder,
                                   const std::vector<std::wstring>& files,
                                   const std::string& earlierArchive) {
  if (!ok) return false;
  log << "About to run self-extracting archive tool..." << "\n";
  RemoveArchive(outputFolder, false);
  // As for a fresh archive, a failed removal is decided by what follows.
  ok = true;
  const std::wstring archive = ArchivePath(outputFolder);
  boost::system::error_code error;
  boost::filesystem::rename(earlierArchive, core::HostPath(archive), error);
  if (error) {
    log << "Failed to move the reused archive into place:"
        << platform::WideFromAnsi(error.message()) << "\n";
    // On a failed rename the earlier archive is deleted too, so nothing is left behind for the
    // caller's fresh run.
    boost::filesystem::remove(earlierArchive, error);
    return false;
  }

  // Every named file replaces its namesake whatever the timestamps say.
  std::vector<std::string> arguments = {AbsoluteHostText(archiverPath), "u"};
  arguments.insert(arguments.end(), ArchiverSwitches().begin(), ArchiverSwitches().end());
  // Only the named files follow the archive path, so the rest of the content stays as it was
  // already compressed.
  arguments.insert(arguments.end(), {"-ux2y2z2w2", "--", AbsoluteHostText(archive)});
  for (const std::wstring& file : files) {
    arguments.push_back(AbsoluteHostText(contentFolder + L"/" + file));
  }
  log << "Calling" << archiverPath << "with source:" << contentFolder
      << "and destination:" << outputFolder << "\n";
  // The quoted command line is built only for the log; the program receives the arguments
  // separately.
  std::wstring commandLine;
  for (const std::string& argument : arguments) {
    commandLine += (commandLine.empty() ? L"" : L" ") + Quoted(platform::WideFromAnsi(argument));
  }
  log << "Command line: " << commandLine << "\n";

  const unsigned long exitCode = platform::RunProgram(arguments, [this] {
    if (progress != nullptr) progress->PumpMessages();
  });
  if (exitCode == 0) {
    log << "Successfully invoked archiver tool" << "\n";
    return true;
  }
  log << "Failed to update the reused archive; archiving afresh. Return code:" << exitCode << "\n";
  // The archive is deleted so that the fresh run that follows starts without it; the flag is left
  // as it was.
  boost::filesystem::remove(core::HostPath(archive), error);
  return false;
}

void ArchiveBuilder::WriteSfxConfig(const std::wstring& folder, const std::wstring& executeFile) {
  if (!ok) return;
  log << "About to create 7Zip configuration file..." << "\n";
  const std::wstring path = folder + kConfigName;
  try {
    const std::string hostPath = HostText(path);
    // Binary mode writes the bytes exactly as composed, with no newline translation.
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(hostPath.c_str(), "wb"));
    if (!file) {
      log << "Failed to open file " << path << " for writing" << "\n";
      ok = false;
      return;
    }
    // The text is ASCII (the program names are ours), so the locale's charset and UTF-8 give
    // the same bytes.
    const std::string block = ConfigurationBlock(platform::Utf8FromWide(executeFile));
    int error = 0;
    // errno is read right after the failing call, before later calls can change it.
    if (std::fwrite(block.data(), 1, block.size(), file.get()) != block.size()) error = errno;
    // A block cut short would make a broken package, so a failed write or close fails the step.
    if (std::fclose(file.release()) != 0 && error == 0) error = errno;
    if (error != 0) {
      log << "Failed to open file " << path << " for writing with error"
          << platform::WideFromAnsi(std::strerror(error)) << "\n";
      ok = false;
      return;
    }
    log << "Successfully created 7Zip configuration" << "\n";
  } catch (const std::exception& e) {
    log << "Failed to open file " << path << " for writing with error"
        << platform::WideFromAnsi(e.what()) << "\n";
    ok = false;
  }
}

void ArchiveBuilder::JoinExecutable(const std::wstring& tempFolder,
                                    const std::wstring& outputFolder,
                                    const std::wstring& outputName,
                                    const std::wstring& programFolder) {
  if (!ok) return;
  log << "About to create final self-extracting archive..." << "\n";
  const std::wstring module = programFolder + kModuleName;
  const std::wstring config = tempFolder + kConfigName;
  const std::wstring archive = ArchivePath(outputFolder);
  const std::wstring target = PackagePath(outputFolder, outputName);
  // The join runs in this process; the line shows what is joined into what.
  log << "Command line: "
      << Quoted(module) + L" + " + Quoted(config) + L" + " + Quoted(archive) + L" " +
             Quoted(target)
      << "\n";

  std::string error;
  // JoinFiles answers a bool; it is mapped to 0 or 1 only to fill the logged return code.
  const int result =
      platform::JoinFiles({HostText(module), HostText(config), HostText(archive)},
                          HostText(target), error, noteLeftover)
          ? 0
          : 1;
  if (result != 0) {
    log << platform::WideFromAnsi(error) << "\n";
    log << "Failed to create final self-extracting archive with return code: " << result << "\n";
    ok = false;
  } else {
    log << "Successfully created final self-extracting archive" << "\n";
  }
}

void ArchiveBuilder::RemoveArchive(const std::wstring& folder, bool mustExist) {
  if (!ok) return;
  log << "About to remove trevalin_archive.7z file..." << "\n";
  const std::wstring path = ArchivePath(folder);
  // Only the removal is guarded: an error while testing for the file reaches the caller.
  if (boost::filesystem::exists(core::HostPath(path))) {
    try {
      boost::filesystem::remove(core::HostPath(path));
    } catch (const boost::filesystem::filesystem_error& e) {
      log << "Failed to remove file with error: " << platform::WideFromAnsi(e.what()) << "\n";
      ok = false;
    }
  } else {
    log << "File: " << path << " does not exist" << "\n";
    // Without mustExist a missing archive is only logged, which RunArchiver and UpdateArchive rely
    // on before making a new archive.
    if (mustExist) ok = false;
  }
  // Success is logged only when mustExist is set; an optional removal logs just the attempt.
  if (ok && mustExist) log << "Successfully removed trevalin_archive.7z" << "\n";
}

}  // namespace pipeline
