// The full path of the running program's file, from which the programs find the files that
// lie beside them.
#pragma once

#include <string>

namespace platform {

// The path in the locale's charset; empty when the system does not tell it.
std::string RunningProgramPath();

}  // namespace platform
