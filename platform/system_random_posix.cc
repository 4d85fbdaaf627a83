/*
 * Fills a buffer from getrandom, calling it again when it returns fewer bytes than asked and
 * retrying calls that a signal interrupted.
 */
#include "platform/system_random.h"

#include <sys/random.h>

#include <cerrno>

namespace platform {

bool FillFromSystemRandom(unsigned char* buffer, std::size_t size) {
  std::size_t filled = 0;
  while (filled < size) {
    const ssize_t n = getrandom(buffer + filled, size - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    filled += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace platform
