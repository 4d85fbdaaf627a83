// Console input that must not be shown, such as a password typed by an administrator.
#pragma once

#include <string>

namespace platform {

// Reads one line from standard input without its line end. On a terminal the typing is not
// echoed. Answers false when the input ended before any character.
bool ReadSecretLine(std::string& line);

}  // namespace platform
