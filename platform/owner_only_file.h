// Files that may hold what only their owner should read, such as a log.
#pragma once

#include <string>

namespace platform {

// Makes path a file that only its owner may read or write: creates it empty with those
// permissions, or takes them away from everyone else on an existing one, before anything is
// written to it. Never follows a symbolic link at path. Answers false when it could not.
bool MakeOwnerOnlyFile(const std::string& path);

}  // namespace platform
