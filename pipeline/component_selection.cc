#include "pipeline/component_selection.h"

namespace pipeline {

namespace {

using Condition = bool (*)(const core::PackageSettings&);

struct Folder {
  const wchar_t* name;
  Condition when;  // nullptr: whenever the row applies
};

struct Rule {
  Condition when;
  const char* logLine;  // nullptr: the row adds its folders silently
  bool toXgrd;          // the exploit-prevention list, else the component list
  std::vector<Folder> folders;
};

bool Always(const core::PackageSettings&) { return true; }
bool InPackage(const core::PackageSettings& s) { return s.componentsInPackage; }
bool Is32Bit(const core::PackageSettings& s) { return s.include32Bit; }
bool Is64Bit(const core::PackageSettings& s) { return s.include64Bit; }

// Every row after the first two needs the components in the package: without them the
// package holds only the updater and the removal tool, whatever else is chosen.
const std::vector<Rule>& Rules() {
  static const std::vector<Rule> rules = {
      {Always, "Adding Varnex Freshline to the list", false, {{L"vfl", nullptr}}},
      {Always, "Adding Varnex Competitor Removal Tool to the list", false,
       {{L"zap", nullptr}, {L"zapper", nullptr}}},
      {InPackage, "Adding Varnex Anti-Virus to the list", false, {{L"korxp", nullptr}}},
      {[](const core::PackageSettings& s) { return s.componentsInPackage && s.include32Bit; },
       nullptr, false, {{L"dfn", nullptr}}},
      {[](const core::PackageSettings& s) { return s.componentsInPackage && s.include64Bit; },
       nullptr, false, {{L"dfn64", nullptr}}},
      // The line is written even when neither architecture adds a folder.
      {[](const core::PackageSettings& s) { return s.componentsInPackage && s.includePatch; },
       "Adding Varnex Patch Agent to the list", false, {{L"ptk", Is32Bit}, {L"ptk64", Is64Bit}}},
      {[](const core::PackageSettings& s) { return s.componentsInPackage && s.managed; },
       "Adding Varnex Remote Messaging System to the list", false, {{L"qmx", nullptr}}},
      {[](const core::PackageSettings& s) { return s.componentsInPackage && s.includeFirewall; },
       "Adding Varnex Client Firewall to the list", false, {{L"fwl", nullptr}}},
      {[](const core::PackageSettings& s) {
         return s.componentsInPackage && s.includeNetx && s.include32Bit;
       },
       "Adding Varnex Malicious Traffic Detection to the list", false, {{L"netx", nullptr}}},
      {[](const core::PackageSettings& s) {
         return s.componentsInPackage && s.includeNetx && s.include64Bit;
       },
       "Adding Varnex Malicious Traffic Detection to the list", false, {{L"netx64", nullptr}}},
      // All four, whatever the architectures.
      {[](const core::PackageSettings& s) {
         return s.componentsInPackage && s.includeExploitPrevention;
       },
       "Adding Exploit Prevention to the list", true,
       {{L"xgrd", nullptr}, {L"scrub", nullptr}, {L"xgrd64", nullptr}, {L"scrub64", nullptr}}},
  };
  return rules;
}

}  // namespace

void SelectComponentFolders(const core::PackageSettings& settings, core::CLogging& log,
                            FolderList& componentFolders, FolderList& xgrdFolders) {
  // Only the folders of this selection go in the exploit-prevention list.
  if (InPackage(settings)) xgrdFolders.clear();
  for (const Rule& rule : Rules()) {
    if (!rule.when(settings)) continue;
    if (rule.logLine) log << rule.logLine << "\n";
    FolderList& list = rule.toXgrd ? xgrdFolders : componentFolders;
    for (const Folder& folder : rule.folders) {
      if (!folder.when || folder.when(settings)) list.push_back(folder.name);
    }
  }
}

}  // namespace pipeline
