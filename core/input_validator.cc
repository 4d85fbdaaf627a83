/*
 * Validates the paths, URLs and user names of a packaging settings record before packaging runs.
 * Low-level tests (existence, marker file, output creation, containment, URL parsing) return a
 * bool. The Check functions wrap them and write a verdict line to the log. The two Run sequences
 * call the Checks in a fixed order and add a string-table message after each failed verdict.
 * RunCommandLineChecks keeps going after a failure so that every complaint is logged. Paths reach
 * boost::filesystem only through HostPath, which converts the wide text first.
 */
#include "core/input_validator.h"

#include <algorithm>
#include <cwctype>
#include <iostream>

#include <boost/filesystem/operations.hpp>

#include "core/host_path.h"
#include "core/string_table.h"
#include "core/url_parts.h"
#include "platform/text_encoding.h"

namespace core {

namespace fs = boost::filesystem;

// Compared with each entry's file name exactly, so case matters: DSFSYNC.UPD is not a marker.
const char kDistributionMarkerFile[] = "dsfsync.upd";

namespace {

// Standard output carries only the status lines of a command-line run, which scripts read;
// file-system trouble met by the low-level tests is told on standard error.
void ReportError(const fs::filesystem_error& error) {
  std::cerr << "Error: " << error.what() << std::endl;
}

std::wstring LowerCase(std::wstring text) {
  // towlower maps one wide character at a time by the current C locale; here it is used only on
  // URL schemes.
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return text;
}

bool IsAsciiAlphanumeric(wchar_t c) {
  return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9');
}

// A host name (labels of letters, digits, hyphens and underscores between dots), which covers
// IPv4 literals, or an IPv6 literal in brackets. Blanks, quotes and the like never pass.
bool IsHost(const std::wstring& host) {
  // Bracketed form: the inner text may hold only hex digits, colons and dots, and needs at least
  // two colons, so [::1] passes and [v1.x] fails. Requiring a size above 2 keeps an empty [] out
  // of this branch.
  if (host.size() > 2 && host.front() == L'[' && host.back() == L']') {
    const std::wstring inner = host.substr(1, host.size() - 2);
    return inner.find_first_not_of(L"0123456789abcdefABCDEF:.") == std::wstring::npos &&
           std::count(inner.begin(), inner.end(), L':') >= 2;
  }
  // Otherwise each label is counted. A dot with an empty label before it fails (a..b, .a), and the
  // 64th character of a single label fails. A trailing dot leaves the count at zero and still
  // passes.
  std::size_t labelLength = 0;
  for (std::size_t i = 0; i < host.size(); ++i) {
    const wchar_t c = host[i];
    if (c == L'.') {
      if (labelLength == 0) return false;
      labelLength = 0;
    } else if (IsAsciiAlphanumeric(c) || c == L'-' || c == L'_') {
      if (++labelLength > 63) return false;
    } else {
      return false;
    }
  }
  // An empty host never enters the loop and fails here.
  return !host.empty();
}

// Splits the URL and applies the tests both URL kinds share; false when the URL fails them.
bool CrackAndCheckAuthority(const std::string& text, CLogging& log, UrlParts& parts) {
  const std::wstring url = platform::WideFromAnsi(text);
  // Control characters fail without a log line. The crack failure is therefore the only line a URL
  // test can write.
  if (HasControlCharacter(url)) return false;
  if (!CrackUrl(url, parts)) {
    log << "URL failed on crack URL test" << "\n";
    return false;
  }
  if (!IsHost(parts.hostName)) return false;
  // A host that IsHost refuses fails the URL, and so does any user name, password or extra info.
  return parts.extraInfo.empty() && parts.userName.empty() && parts.password.empty();
}

// Logs a string-table message, with %1 replaced by insert, as a line of its own.
void LogMessage(CLogging& log, int id, const std::wstring& insert = std::wstring()) {
  std::wstring text;
  // When the string table has no text for the id, nothing is logged.
  if (!core::LoadText(id, text)) return;
  log << core::FormatText(text, {insert}) << "\n";
}

}  // namespace

bool PathExists(const std::wstring& path) {
  try {
    // fs::exists throws only on errors other than not-found; such an error is reported and counts
    // as missing. An empty path gives false.
    return fs::exists(HostPath(path));
  } catch (const fs::filesystem_error& error) {
    ReportError(error);
    return false;
  }
}

bool IsExistingFolder(const std::wstring& path) { return fs::is_directory(HostPath(path)); }

bool HasMarkerFile(const std::wstring& folder) {
  // The try covers each entry's status and name, and an error there is reported and ends the
  // search with false. An error opening the listing happens outside the try and reaches the
  // caller.
  for (fs::directory_iterator entry(HostPath(folder)), end; entry != end; ++entry) {
    try {
      // A folder that merely carries the marker's name is skipped.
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
  // For a file path the package goes into its parent folder; for example, out/p.exe tests the
  // folder out.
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

bool HasControlCharacter(const std::wstring& text) {
  return std::any_of(text.begin(), text.end(), [](wchar_t c) {
    // 0x00 to 0x1F covers C0, including tab, CR and LF; 0x7F to 0x9F covers DEL and C1. The c >= 0
    // term keeps negative values out where wchar_t is signed.
    return (c >= 0 && c < 0x20) || (c >= 0x7F && c < 0xA0);
  });
}

std::wstring UserNameComplaint(const wchar_t* what) {
  return L"The " + std::wstring(what) + L" is invalid: it contains a control character";
}

bool CheckUserName(const wchar_t* what, const std::wstring& name, CLogging& log) {
  if (!HasControlCharacter(name)) return true;
  // The name itself is left out: its control characters could forge lines of the log.
  log << UserNameComplaint(what) << "\n";
  return false;
}

bool OutputIsInside(const std::wstring& path, bool isFolder, const std::wstring& folder) {
  // CheckOutputPath relies on an empty folder containing nothing when no source folder is given.
  if (folder.empty() || path.empty()) return false;
  boost::system::error_code error;
  // weakly_canonical resolves '..' and symbolic links as far as the path exists. As a result,
  // dist/other/../x and a link into the distribution are compared as the real folders they reach.
  const fs::path target = fs::weakly_canonical(
      fs::absolute(isFolder ? HostPath(path) : HostPath(path).parent_path()), error);
  if (error) return false;
  const fs::path outer = fs::weakly_canonical(fs::absolute(HostPath(folder)), error);
  if (error) return false;
  // Component-wise prefix match: an outer folder /s/dist against the target /s/dist2/x fails at
  // dist against dist2, where a plain text prefix test would pass. Equal paths pass.
  auto t = target.begin();
  for (const fs::path& part : outer) {
    if (part.empty() || part == ".") continue;  // a trailing separator
    if (t == target.end() || *t != part) return false;
    ++t;
  }
  return true;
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
  // The reverse of IsServerUrl: an update URL needs a real path, and only plain http is accepted.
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

bool CheckOutputPath(const std::wstring& path, bool isFolder, CLogging& log,
                     const std::wstring& sourceFolder) {
  if (path.empty()) {
    log << "Destination path: " << path << " is zero length" << "\n";
    return false;
  }
  // The second folder checked is the sibling of the source folder with this fixed name. With no
  // source folder both entries are empty, and OutputIsInside passes them.
  const std::wstring xgrdFolder =
      sourceFolder.empty() ? std::wstring()
                           : WidePath(HostPath(sourceFolder).parent_path() / "ZOREZID");
  // Containment is tested before CanCreateOutput, so a refused path never has folders made and
  // removed inside the distribution.
  for (const std::wstring& folder : {sourceFolder, xgrdFolder}) {
    if (OutputIsInside(path, isFolder, folder)) {
      log << "Destination path: " << path << " is inside the distribution folder " << folder
          << "\n";
      return false;
    }
  }
  if (!CanCreateOutput(path, isFolder)) {
    log << "Destination path: " << path << " is invalid" << "\n";
    return false;
  }
  log << "Destination path: " << path << " is OK" << "\n";
  return true;
}

bool CheckManagementServerUrl(const std::wstring& url, CLogging& log) {
  // The wide URL is narrowed through the ANSI code page for the test, which widens it again before
  // cracking.
  const bool ok = IsServerUrl(platform::AnsiFromWide(url), log);
  log << "URL: " << url << (ok ? " is OK" : " is invalid") << "\n";
  return ok;
}

bool CheckUpdateLocation(const std::wstring& location, CLogging& log) {
  // compare on text shorter than two units compares what is there. A single leading backslash
  // therefore fails the prefix test, goes on to the URL test, and fails to crack.
  const bool ok = location.compare(0, 2, L"\\\\") == 0 ||
                  IsUpdateUrl(platform::AnsiFromWide(location), log);
  log << "Updating source: " << location << (ok ? " is OK" : " is invalid") << "\n";
  return ok;
}

bool RunPreliminaryChecks(PackageSettings& settings, CLogging& log) {
  // skipChecks returns before any logging or file-system access, and leaves outputIsFolder
  // untouched.
  if (settings.skipChecks) return true;
  // The output check runs even when the source check fails, so both verdicts are logged.
  bool ok = CheckSourceFolder(settings.sourceFolder, log);
  // An output path that is an existing folder is treated as the folder to write into.
  if (IsExistingFolder(settings.outputPath)) settings.outputIsFolder = true;
  if (!CheckOutputPath(settings.outputPath, settings.outputIsFolder, log, settings.sourceFolder)) {
    ok = false;
  }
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
  // Unlike RunPreliminaryChecks, this overwrites the flag either way, and before the blank test;
  // an empty path is not a folder, so the flag becomes false.
  settings.outputIsFolder = IsExistingFolder(output);
  if (output.empty()) {
    LogMessage(log, core::kOutputPathBlank);
    ok = false;
  } else if (!CheckOutputPath(output, settings.outputIsFolder, log, source)) {
    LogMessage(log, core::kOutputPathInvalid, output);
    ok = false;
  }

  // The management server URL is checked only when the patch is included; otherwise even a
  // malformed URL passes and nothing is logged.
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
  // An empty primary location is allowed and logs nothing.
  if (!location.empty() && !CheckUpdateLocation(location, log)) {
    LogMessage(log, core::kPrimaryLocationInvalid, location);
    ok = false;
  }

  // User names are checked whatever else is set, and last, so their complaints end the log.
  if (!CheckUserName(L"primary user name", settings.primaryUser, log)) ok = false;
  if (!CheckUserName(L"secondary user name", settings.secondaryUser, log)) ok = false;
  return ok;
}

}  // namespace core
