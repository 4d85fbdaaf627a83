// The record of every packaging choice: paths, components, how the suite's setup program runs,
// update locations and credentials, and the options passed on to the setup program.
#pragma once

#include <map>
#include <string>

// Orders wide strings by their UTF-16 code units, as the target platform sorts option names.
struct Utf16Less {
  bool operator()(const std::wstring& left, const std::wstring& right) const;
};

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

  bool GetCommandLineMode() const { return commandLineMode; }
  void SetCommandLineMode(bool value) { commandLineMode = value; }
  bool GetSkipChecks() const { return skipChecks; }
  void SetSkipChecks(bool value) { skipChecks = value; }
  std::wstring GetSourceFolder() const { return sourceFolder; }
  void SetSourceFolder(const std::wstring& value) { sourceFolder = value; }
  std::wstring GetOutputPath() const { return outputPath; }
  void SetOutputPath(const std::wstring& value) { outputPath = value; }
  bool GetOutputIsFolder() const { return outputIsFolder; }
  void SetOutputIsFolder(bool value) { outputIsFolder = value; }
  bool GetManaged() const { return managed; }
  void SetManaged(bool value) { managed = value; }
  bool GetIncludeFirewall() const { return includeFirewall; }
  void SetIncludeFirewall(bool value) { includeFirewall = value; }
  bool GetIncludePatch() const { return includePatch; }
  void SetIncludePatch(bool value) { includePatch = value; }
  std::wstring GetManagementServerUrl() const { return managementServerUrl; }
  void SetManagementServerUrl(const std::wstring& value) { managementServerUrl = value; }
  bool GetComponentsInPackage() const { return componentsInPackage; }
  void SetComponentsInPackage(bool value) { componentsInPackage = value; }
  bool GetInclude32Bit() const { return include32Bit; }
  void SetInclude32Bit(bool value) { include32Bit = value; }
  bool GetInclude64Bit() const { return include64Bit; }
  void SetInclude64Bit(bool value) { include64Bit = value; }
  bool GetIncludeNetx() const { return includeNetx; }
  void SetIncludeNetx(bool value) { includeNetx = value; }
  bool GetIncludeExploitPrevention() const { return includeExploitPrevention; }
  void SetIncludeExploitPrevention(bool value) { includeExploitPrevention = value; }
  bool GetUseSecondaryLocation() const { return useSecondaryLocation; }
  void SetUseSecondaryLocation(bool value) { useSecondaryLocation = value; }
  std::wstring GetPrimaryLocation() const { return primaryLocation; }
  void SetPrimaryLocation(const std::wstring& value) { primaryLocation = value; }
  std::wstring GetPrimaryUser() const { return primaryUser; }
  void SetPrimaryUser(const std::wstring& value) { primaryUser = value; }
  std::wstring GetPrimaryPassword() const { return primaryPassword; }
  void SetPrimaryPassword(const std::wstring& value) { primaryPassword = value; }
  std::wstring GetSecondaryLocation() const { return secondaryLocation; }
  void SetSecondaryLocation(const std::wstring& value) { secondaryLocation = value; }
  std::wstring GetSecondaryUser() const { return secondaryUser; }
  void SetSecondaryUser(const std::wstring& value) { secondaryUser = value; }
  std::wstring GetSecondaryPassword() const { return secondaryPassword; }
  void SetSecondaryPassword(const std::wstring& value) { secondaryPassword = value; }
  bool GetSilent() const { return silent; }
  void SetSilent(bool value) { silent = value; }
  bool GetNonInteractive() const { return nonInteractive; }
  void SetNonInteractive(bool value) { nonInteractive = value; }
  SetupOptionMap GetExtraSetupOptions() const { return extraSetupOptions; }
  void SetExtraSetupOptions(const SetupOptionMap& value) { extraSetupOptions = value; }
  SetupOptionTable GetSetupOptionTable() const { return setupOptionTable; }
  void SetSetupOptionTable(const SetupOptionTable& value) { setupOptionTable = value; }
  std::wstring GetProgramFolder() const { return programFolder; }
  void SetProgramFolder(const std::wstring& value) { programFolder = value; }

  // Adds the option unless it is already there: the first value given for an option wins.
  void AddSetupOption(const std::wstring& option, const std::wstring& value);
  // Empties extraSetupOptions; the option table stays.
  void ClearSetupOptions();
  // Looks the option up in setupOptionTable by exact comparison. When found, takesValue says
  // whether the option is followed by a value.
  bool FindSetupOption(const std::wstring& option, bool& takesValue) const;
};
