/*
 * Converts between wide text and host file-system paths through the platform's ANSI text
 * conversions, and reads an environment variable as wide text, which is empty when the variable is
 * unset.
 */
#include "core/host_path.h"

#include <cstdlib>

#include "platform/text_encoding.h"

namespace core {

boost::filesystem::path HostPath(const std::wstring& path) {
  return boost::filesystem::path(platform::AnsiFromWide(path));
}

std::wstring WidePath(const boost::filesystem::path& path) {
  return platform::WideFromAnsi(path.string());
}

std::wstring EnvironmentText(const char* name) {
  const char* value = std::getenv(name);
  return value ? platform::WideFromAnsi(value) : std::wstring();
}

}  // namespace core
