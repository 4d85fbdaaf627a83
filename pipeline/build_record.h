// What a finished package is and how it was made: its size and SHA-256 for the log, and a JSON
// record of it, the programs that made it and the choices of the run (passwords only as "set").
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/package_settings.h"

namespace pipeline {

// text (UTF-8) as a JSON string: quoted, with quotes, backslashes and control characters escaped.
std::string JsonString(const std::string& text);

// The file's SHA-256 as lower-case hex, or an empty string (error set) when it cannot be read.
std::string FileSha256(const std::string& path, std::uint64_t& size, std::string& error);

struct BuildRecord {
  std::string packagePath;
  std::uint64_t size = 0;
  std::string sha256;
  std::string trevalinVersion;
  std::string archiverVersion;
  std::string archiverSha256;
  std::string moduleVersion;
  std::string moduleSha256;
  std::vector<std::wstring> componentFolders;
  bool signedPackage = false;
};

// The JSON text of the record with the settings' choices (no password text, no pass phrase).
std::string BuildRecordJson(const BuildRecord& record, const core::PackageSettings& settings);

// The archiver's first line of its banner ("7-Zip (a) 26.02 ..."), asked in scratchFolder;
// empty when it says nothing.
std::string ArchiverVersion(const std::string& archiver, const std::string& scratchFolder);

}  // namespace pipeline
