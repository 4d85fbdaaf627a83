/*
 * Implements RunLock with flock on a file that also holds one noted path per line. Open checks the
 * file, Acquire polls for the lock, Note appends, Leftovers reads back whole lines and Clear
 * truncates. The lock lasts as long as the descriptor, so closing it in the destructor releases
 * it.
 */
#include "platform/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/process.h"

namespace platform {

RunLock::~RunLock() {
  if (fd_ >= 0) close(fd_);
}

bool RunLock::Open(const std::string& path, std::string& error) {
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  struct stat status {};
  // The checks look at the opened descriptor, not at the name again.
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != geteuid()) {
    close(fd);
    error = path + " is not a file of the running user";
    return false;
  }
  fd_ = fd;
  return true;
}

bool RunLock::Acquire(const std::function<void()>& beforeWaiting) {
  if (fd_ < 0) return false;
  bool waited = false;
  while (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    // EINTR counts as a retry; any other error, such as EBADF, gives up.
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    if (StopRequested()) return false;
    if (!waited && beforeWaiting) beforeWaiting();
    waited = true;
    // Polled, so that a stop request is seen while waiting.
    timespec pause{0, 100 * 1000000L};
    nanosleep(&pause, nullptr);
  }
  return true;
}

std::vector<std::string> RunLock::Leftovers() const {
  std::vector<std::string> paths;
  if (fd_ < 0) return paths;
  std::string text;
  char buffer[4096];
  for (off_t offset = 0;;) {
    const ssize_t n = pread(fd_, buffer, sizeof buffer, offset);
    if (n < 0 && errno == EINTR) continue;
    // End of file or an error ends the read, keeping what was read so far.
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    offset += n;
  }
  // Only whole lines: a line cut short by a killed run names nothing of ours.
  for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
       start = end + 1) {
    // Empty lines are skipped; for the text a, newline, newline, b only a is taken, since b has no
    // newline after it.
    if (end > start) paths.push_back(text.substr(start, end - start));
  }
  return paths;
}

void RunLock::Note(const std::string& path) {
  // A path with a newline would read back as two entries, so it is not noted.
  if (fd_ < 0 || path.find('\n') != std::string::npos) return;
  const std::string line = path + "\n";
  const off_t end = lseek(fd_, 0, SEEK_END);
  if (end < 0) return;
  for (std::size_t done = 0; done < line.size();) {
    const ssize_t n = pwrite(fd_, line.data() + done, line.size() - done,
                             end + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

void RunLock::Clear() {
  if (fd_ >= 0) {
    int ignored = ftruncate(fd_, 0);
    (void)ignored;
  }
}

}  // namespace platform
