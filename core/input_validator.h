// Checks that decide whether the paths and URLs of a settings record can be used before any
// packaging work starts. Each reporting check writes its verdict to the log; ordinary bad input
// gives false, never an exception.
#pragma once

#include <string>

#include "core/logging.h"
#include "core/package_settings.h"

namespace core {

// The file that marks a folder as a software distribution folder.
extern const char kDistributionMarkerFile[];

// True if the path exists. A file-system error is reported on standard error and gives false.
bool PathExists(const std::wstring& path);
// True if the path names an existing folder; a missing path gives false, other file-system
// errors are thrown (boost::filesystem::filesystem_error).
bool IsExistingFolder(const std::wstring& path);
// True if the folder directly holds a non-folder entry named exactly "dsfsync.upd". A folder
// that cannot be listed throws (boost::filesystem::filesystem_error).
bool HasMarkerFile(const std::wstring& folder);
// True if the folder that is to receive the package (the path itself when isFolder, else its
// parent) exists or can be created. A folder made only for the test is removed again.
bool CanCreateOutput(const std::wstring& path, bool isFolder);
// The management server URL test and the http update location test, on narrow text.
bool IsServerUrl(const std::string& text, CLogging& log);
bool IsUpdateUrl(const std::string& text, CLogging& log);

// True when the folder that is to receive the package (the path itself when isFolder, else its
// parent) is folder or lies inside it, links resolved as far as the paths exist. An empty
// folder holds nothing.
bool OutputIsInside(const std::wstring& path, bool isFolder, const std::wstring& folder);

// True when the text holds a C0 or C1 control character (tab included).
bool HasControlCharacter(const std::wstring& text);

// A user name with a control character fails with a verdict that names what it is (such as
// "primary user name"), not the name: UserNameComplaint. An empty name passes.
bool CheckUserName(const wchar_t* what, const std::wstring& name, CLogging& log);
std::wstring UserNameComplaint(const wchar_t* what);

bool CheckSourceFolder(const std::wstring& path, CLogging& log);
// A package inside the distribution folder (or the exploit-prevention folder beside it) would
// be packed into itself, or change what is packed: such a path fails with its own verdict.
bool CheckOutputPath(const std::wstring& path, bool isFolder, CLogging& log,
                     const std::wstring& sourceFolder = std::wstring());
bool CheckManagementServerUrl(const std::wstring& url, CLogging& log);
// A location that starts with two backslashes is a UNC path and passes without further test.
bool CheckUpdateLocation(const std::wstring& location, CLogging& log);

// The checks run whenever the command line is parsed. May set outputIsFolder, never clears it.
bool RunPreliminaryChecks(PackageSettings& settings, CLogging& log);
// The command-line mode's checks: every check runs so that all complaints reach the log.
bool RunCommandLineChecks(PackageSettings& settings, CLogging& log);

}  // namespace core
