#include "core/input_validator.h"

#include <cwctype>
#include <iostream>

#include <boost/filesystem/operations.hpp>

#include "core/host_path.h"
#include "core/string_table.h"
#include "core/url_parts.h"
#include "platform/text_encoding.h"

namespace core {

namespace fs = boost::filesystem;

const char kDistributionMarkerFile[] = "dsfsync.upd";

namespace {

// Standard output carries only the status lines of a command-line run, which scripts read;
// file-system trouble met by the low-level tests is told on standard error.
void ReportError(const fs::filesystem_error& error) {
  std::cerr << "Error: " << error.what() << std::endl;
}

std::wstring LowerCase(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return text;
}

// Splits the URL and applies the tests both URL kinds share; false when the URL fails them.
bool CrackAndCheckAuthority(const std::string& text, CLogging& log, UrlParts& parts) {
  if (!CrackUrl(platform::WideFromAnsi(text), parts)) {
    log << "URL failed on crack URL test" << "\n";
    return false;
  }
  if (parts.hostName.empty()) return false;
  return parts.extraInfo.empty() && parts.userName.empty() && parts.password.empty();
}

// Logs a string-table message, with %1 replaced by insert, as a line of its own.
void LogMessage(CLogging& log, int id, const std::wstring& insert = std::wstring()) {
  std::wstring text;
  if (!core::LoadText(id, text)) return;
  log << core::FormatText(text, {insert}) << "\n";
}

}  // namespace

bool PathExists(const std::wstring& path) {
  try {
    return fs::exists(HostPath(path));
  } catch (const fs::filesystem_error& error) {
    ReportError(error);
    return false;
  }
}

bool IsExistingFolder(const std::wstring& path) { return fs::is_directory(HostPath(path)); }

bool HasMarkerFile(const std::wstring& folder) {
  for (fs::directory_iterator entry(HostPath(folder)), end; entry != end; ++entry) {
    try {
      if (fs::is_directory(entry->status())) continue;
      if (entry->path().filename().string() == kDistributionMarkerFile) return true;
    } catch (const fs::filesystem_error& error) {
      ReportError(error);
      return false;
    }
  }
  return false;
}

bool CanCreateOutput(const std::wstring& path, bool isFolder) {
  const fs::path target = isFolder ? HostPath(path) : HostPath(path).parent_path();
  try {
    if (fs::exists(target)) return true;
    // Only a folder this test made itself is removed again; parents it made stay.
    if (fs::create_directories(target)) fs::remove(target);
    return true;
  } catch (const fs::filesystem_error& error) {
    ReportError(error);
    return false;
  }
}

bool IsServerUrl(const std::string& text, CLogging& log) {
  UrlParts parts;
  if (!CrackAndCheckAuthority(text, log, parts)) return false;
  if (!parts.urlPath.empty() && parts.urlPath != L"/") return false;
  const std::wstring scheme = LowerCase(parts.scheme);
  return scheme == L"http" || scheme == L"https";
}

bool IsUpdateUrl(const std::string& text, CLogging& log) {
  UrlParts parts;
  if (!CrackAndCheckAuthority(text, log, parts)) return false;
  if (parts.urlPath.empty() || parts.urlPath == L"/") return false;
  return LowerCase(parts.scheme) == L"http";
}

bool CheckSourceFolder(const std::wstring& path, CLogging& log) {
  if (!PathExists(path)) {
    log << "Source path: " << path << " does not exist" << "\n";
    return false;
  }
  if (!HasMarkerFile(path)) {
    log << "Source path: " << path << " does not point to a valid package" << "\n";
    return false;
  }
  log << "Source path: " << path << " is OK" << "\n";
  return true;
}

bool CheckOutputPath(const std::wstring& path, bool isFolder, CLogging& log) {
  if (path.empty()) {
    log << "Destination path: " << path << " is zero length" << "\n";
    return false;
  }
  if (!CanCreateOutput(path, isFolder)) {
    log << "Destination path: " << path << " is invalid" << "\n";
    return false;
  }
  log << "Destination path: " << path << " is OK" << "\n";
  return true;
}

bool CheckManagementServerUrl(const std::wstring& url, CLogging& log) {
  const bool ok = IsServerUrl(platform::AnsiFromWide(url), log);
  log << "URL: " << url << (ok ? " is OK" : " is invalid") << "\n";
  return ok;
}

bool CheckUpdateLocation(const std::wstring& location, CLogging& log) {
  const bool ok = location.compare(0, 2, L"\\\\") == 0 ||
                  IsUpdateUrl(platform::AnsiFromWide(location), log);
  log << "Updating source: " << location << (ok ? " is OK" : " is invalid") << "\n";
  return ok;
}

bool RunPreliminaryChecks(PackageSettings& settings, CLogging& log) {
  if (settings.skipChecks) return true;
  bool ok = CheckSourceFolder(settings.sourceFolder, log);
  if (IsExistingFolder(settings.outputPath)) settings.outputIsFolder = true;
  if (!CheckOutputPath(settings.outputPath, settings.outputIsFolder, log)) ok = false;
  return ok;
}

bool RunCommandLineChecks(PackageSettings& settings, CLogging& log) {
  if (settings.skipChecks) return true;
  bool ok = true;

  const std::wstring source = settings.sourceFolder;
  if (source.empty()) {
    LogMessage(log, core::kSourceFolderBlank);
    ok = false;
  } else if (!CheckSourceFolder(source, log)) {
    LogMessage(log, core::kSourceFolderInvalid, source);
    ok = false;
  }

  const std::wstring output = settings.outputPath;
  settings.outputIsFolder = IsExistingFolder(output);
  if (output.empty()) {
    LogMessage(log, core::kOutputPathBlank);
    ok = false;
  } else if (!CheckOutputPath(output, settings.outputIsFolder, log)) {
    LogMessage(log, core::kOutputPathInvalid, output);
    ok = false;
  }

  if (settings.includePatch) {
    const std::wstring url = settings.managementServerUrl;
    if (url.empty()) {
      LogMessage(log, core::kManagementUrlBlank);
      ok = false;
    } else if (!CheckManagementServerUrl(url, log)) {
      LogMessage(log, core::kManagementUrlInvalid, url);
      ok = false;
    }
  }

  const std::wstring location = settings.primaryLocation;
  if (!location.empty() && !CheckUpdateLocation(location, log)) {
    LogMessage(log, core::kPrimaryLocationInvalid, location);
    ok = false;
  }
  return ok;
}

}  // namespace core
