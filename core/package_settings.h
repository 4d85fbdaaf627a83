// The record of every packaging choice: paths, components, how the suite's setup program runs,
// update locations and credentials, and the options passed on to the setup program.
#pragma once

#include <map>
#include <string>

namespace core {

// Orders wide strings by their UTF-16 code units, as the target platform sorts option names.
struct Utf16Less {
  bool operator()(const std::wstring& left, const std::wstring& right) const;
};

// What a package runs on the target: the setup script under Windows Script Host, or the native
// launcher program with its data file.
enum class LauncherKind { kVbscript, kNative };

class PackageSettings {
 public:
  // Option as written (lower case, with its leading "-" or "/") to its argument, or empty.
  using SetupOptionMap = std::map<std::wstring, std::wstring, Utf16Less>;
  // Option known to the parser to whether a value follows it.
  using SetupOptionTable = std::map<std::wstring, bool, Utf16Less>;

  PackageSettings();
  PackageSettings(const PackageSettings&) = default;
  PackageSettings(PackageSettings&&) = default;
  PackageSettings& operator=(const PackageSettings&) = default;
  PackageSettings& operator=(PackageSettings&&) = default;
  // Overwrites the plain-text passwords before their memory is released.
  ~PackageSettings();

  bool commandLineMode = false;
  bool skipChecks = false;
  std::wstring sourceFolder;
  std::wstring outputPath;
  bool outputIsFolder = false;
  bool managed = false;
  bool includeFirewall = false;
  bool includePatch = false;
  std::wstring managementServerUrl;
  bool componentsInPackage = true;
  bool include32Bit = true;
  bool include64Bit = true;
  bool includeNetx = false;
  bool includeExploitPrevention = false;
  bool useSecondaryLocation = false;
  std::wstring primaryLocation;
  std::wstring primaryUser;
  std::wstring primaryPassword;
  std::wstring secondaryLocation;
  std::wstring secondaryUser;
  std::wstring secondaryPassword;
  bool silent = false;
  bool nonInteractive = false;
  SetupOptionMap extraSetupOptions;
  SetupOptionTable setupOptionTable;
  std::wstring programFolder;
  LauncherKind launcher = LauncherKind::kVbscript;
  // A run keeps its archive in the per-user archive cache and reuses a kept one whose inputs
  // are the same, within this many MiB for all kept archives.
  bool useArchiveCache = true;
  unsigned long long archiveCacheLimitMiB = 4096;
  // Authenticode signing: a PEM certificate with its PEM key, or a PKCS#12 file (then the
  // certificate names what the signed package is checked against); the key's pass phrase comes
  // from a file named here or from the environment, never from an option value. All empty: the
  // package is not signed.
  std::wstring signCertificate;
  std::wstring signKey;
  std::wstring signPkcs12;
  std::wstring signPassphraseFile;
  std::wstring signTimestampUrl;
  // Where a JSON record of the finished package goes; empty for none.
  std::wstring buildRecordPath;

  bool SignsPackage() const {
    return !signCertificate.empty() || !signKey.empty() || !signPkcs12.empty();
  }

  // Adds the option unless it is already there: the first value given for an option wins.
  void AddSetupOption(const std::wstring& option, const std::wstring& value);
  // Empties extraSetupOptions; the option table stays.
  void ClearSetupOptions();
  // Looks the option up in setupOptionTable by exact comparison. When found, takesValue says
  // whether the option is followed by a value.
  bool FindSetupOption(const std::wstring& option, bool& takesValue) const;
};

}  // namespace core
