// The INI values of the updater's location store: every value comes back as itself, its
// escaped form holds nothing the INI format would drop or break on, and any text unescapes
// without a crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "updater/ini_value.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string value(reinterpret_cast<const char*>(data), size);
  const std::string escaped = updater::EscapeIniValue(value);
  for (char c : escaped) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      fuzz::Finding("a control character in an escaped value");
    }
  }
  if (!escaped.empty() && (escaped.front() == ' ' || escaped.back() == ' ')) {
    fuzz::Finding("an escaped value with an outer blank");
  }
  if (updater::UnescapeIniValue(escaped) != value) fuzz::Finding("a value that does not come back");
  updater::UnescapeIniValue(value);
  return 0;
}
