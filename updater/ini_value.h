// The INI form of a location's text values, shared by the updater component and its Windows
// stand-in so that both read what the other writes: '%', control characters and outer blanks,
// which the format would drop or break on, are percent-escaped.
#pragma once

#include <string>

namespace updater {

std::string EscapeIniValue(const std::string& value);
// A '%' not followed by two hex digits stays as it is (a stray one written by hand).
std::string UnescapeIniValue(const std::string& value);

}  // namespace updater
