#include "platform/owner_only_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

bool MakeOwnerOnlyFile(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0) return false;
  // An existing file keeps its permissions through O_CREAT; they are narrowed here.
  const bool narrowed = fchmod(fd, 0600) == 0;
  return close(fd) == 0 && narrowed;
}

}  // namespace platform
