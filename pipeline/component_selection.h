// Which distribution folders a package carries: the table of rules that turns the component
// choices of the settings into the component folder list and the exploit-prevention folder list.
#pragma once

#include <string>
#include <vector>

#include "core/logging.h"
#include "core/package_settings.h"

namespace pipeline {

using FolderList = std::vector<std::wstring>;

// Appends the chosen lower-case folder names to the two lists, in the table's order, and logs
// one line for each product it adds (the per-architecture defence folders excepted).
void SelectComponentFolders(const core::PackageSettings& settings, core::CLogging& log,
                            FolderList& componentFolders, FolderList& xgrdFolders);

}  // namespace pipeline
