/*
 * Reads the /proc/self/exe link into a buffer that doubles from 256 bytes until the link fits.
 */
#include "platform/program_path.h"

#include <unistd.h>

#include <vector>

namespace platform {

std::string RunningProgramPath() {
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return std::string();
    // A full buffer may mean truncation.
    if (static_cast<std::size_t>(length) < buffer.size()) return std::string(buffer.data(), length);
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace platform
