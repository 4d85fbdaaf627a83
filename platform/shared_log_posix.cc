#include "platform/shared_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

SharedLogFile::~SharedLogFile() {
  if (fd_ >= 0) close(fd_);
}

bool SharedLogFile::Open(const std::string& path, const std::string& header) {
  // O_APPEND: every write lands at the end as it is then, whoever else writes; descriptors with
  // their own offsets would write over each other's lines and leave holes of zero bytes.
  // The log names the run's values: only its owner may read it, also a file an earlier version
  // left readable by everyone (O_CREAT keeps an existing file's permissions). Never a link.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  if (fchmod(fd, 0600) != 0) {
    close(fd);
    return false;
  }
  // Every user of the file holds a shared lock; the exclusive one is only to be had when nobody
  // else uses the file, and only then is it recreated.
  fd_ = fd;
  if (flock(fd, LOCK_EX | LOCK_NB) == 0 && ftruncate(fd, 0) == 0) Append(header);
  flock(fd, LOCK_SH);
  return true;
}

void SharedLogFile::Append(const std::string& text) {
  if (fd_ < 0 || text.empty()) return;
  ssize_t n;
  do {
    n = write(fd_, text.data(), text.size());
  } while (n < 0 && errno == EINTR);
}

}  // namespace platform
