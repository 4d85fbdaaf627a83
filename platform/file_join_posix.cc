#include "platform/file_join.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

#include "platform/process.h"

namespace platform {
namespace {

constexpr std::size_t kCopyChunk = 64u << 20;   // per kernel copy call; stop requests are seen between
constexpr std::size_t kBufferSize = 1u << 20;   // for the read/write fallback

std::string Reason(int error) { return std::error_code(error, std::generic_category()).message(); }

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  ~FileDescriptor() { Close(); }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int Get() const { return fd_; }
  bool IsOpen() const { return fd_ >= 0; }
  // Answers 0 or the errno of a failed close (a late write error shows up here).
  int Close() {
    if (fd_ < 0) return 0;
    const int r = close(fd_);
    fd_ = -1;
    return r == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

// The temporary file: removed at destruction unless it was renamed onto its target.
class PendingFile {
 public:
  explicit PendingFile(std::string path) : path_(std::move(path)) {}
  ~PendingFile() {
    if (!kept_) unlink(path_.c_str());
  }
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  const std::string& Path() const { return path_; }
  void Keep() { kept_ = true; }

 private:
  std::string path_;
  bool kept_ = false;
};

std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool WriteAll(int fd, const char* data, std::size_t size, int& error) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

enum class CopyResult { kDone, kReadFailed, kWriteFailed, kStopped };

// Appends the rest of `in` to `out` through the kernel where it can, else through a buffer.
CopyResult AppendFile(int in, int out, int& error) {
  bool kernelCopy = true;
  std::vector<char> buffer;
  for (;;) {
    if (StopRequested()) return CopyResult::kStopped;
    if (kernelCopy) {
      const ssize_t n = copy_file_range(in, nullptr, out, nullptr, kCopyChunk, 0);
      if (n > 0) continue;
      if (n == 0) return CopyResult::kDone;
      if (errno == EINTR) continue;
      if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
          errno == EBADF || errno == EPERM) {
        kernelCopy = false;  // not on these file systems: copy through user space
        continue;
      }
      // Which side failed is not told; a read test tells it.
      error = errno;
      char probe;
      return pread(in, &probe, 0, 0) < 0 ? CopyResult::kReadFailed : CopyResult::kWriteFailed;
    }
    if (buffer.empty()) buffer.resize(kBufferSize);
    const ssize_t n = read(in, buffer.data(), buffer.size());
    if (n == 0) return CopyResult::kDone;
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return CopyResult::kReadFailed;
    }
    if (!WriteAll(out, buffer.data(), static_cast<std::size_t>(n), error)) {
      return CopyResult::kWriteFailed;
    }
  }
}

// Gives the written file its permissions and puts it on disk: 0, or the errno of the failure (a
// late write error shows up when the file is closed).
int Finish(FileDescriptor& file, mode_t mode) {
  if (fchmod(file.Get(), mode) != 0 || fsync(file.Get()) != 0) return errno;
  return file.Close();
}

// Renames the finished file onto target and puts the new name on disk too: 0 or the errno.
int Publish(PendingFile& pending, const std::string& target) {
  if (rename(pending.Path().c_str(), target.c_str()) != 0) return errno;
  pending.Keep();
  // A folder that cannot be synced loses nothing already written.
  FileDescriptor folder(open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.IsOpen()) fsync(folder.Get());
  return 0;
}

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

mode_t ProgramFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return static_cast<mode_t>(0777 & ~mask);
}

}  // namespace

bool JoinFiles(const std::vector<std::string>& sources, const std::string& target,
               std::string& error, const std::function<void(const std::string&)>& onTemporary) {
  error.clear();
  const std::string folder = FolderOf(target);
  std::string pattern = folder + "/." + NameOf(target) + ".partial-XXXXXX";
  FileDescriptor out(mkostemp(pattern.data(), O_CLOEXEC));
  if (!out.IsOpen()) {
    error = "Cannot create a file in " + folder + ": " + Reason(errno);
    return false;
  }
  PendingFile pending(pattern);
  if (onTemporary) onTemporary(pattern);

  for (const std::string& source : sources) {
    FileDescriptor in(open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.IsOpen()) {
      error = "Cannot open " + source + ": " + Reason(errno);
      return false;
    }
    struct stat info {};
    if (fstat(in.Get(), &info) != 0) {
      error = "Cannot read " + source + ": " + Reason(errno);
      return false;
    }
    if (!S_ISREG(info.st_mode)) {
      error = "Cannot read " + source + ": " + Reason(S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
      return false;
    }
    int e = 0;
    switch (AppendFile(in.Get(), out.Get(), e)) {
      case CopyResult::kDone: break;
      case CopyResult::kReadFailed: error = "Cannot read " + source + ": " + Reason(e); return false;
      case CopyResult::kWriteFailed:
        error = "Cannot write " + pending.Path() + ": " + Reason(e);
        return false;
      case CopyResult::kStopped: error = "Stopped on request"; return false;
    }
  }

  if (int e = Finish(out, ProgramFileMode())) {
    error = "Cannot write " + pending.Path() + ": " + Reason(e);
    return false;
  }
  if (StopRequested()) {
    error = "Stopped on request";
    return false;
  }
  if (int e = Publish(pending, target)) {
    error = "Cannot replace " + target + ": " + Reason(e);
    return false;
  }
  return true;
}

bool ReplaceFileAtomically(const std::string& path, const std::string& content,
                           FileReaders readers, std::string& error) {
  std::string temporary = path + ".XXXXXX";
  FileDescriptor out(mkostemp(temporary.data(), O_CLOEXEC));
  if (!out.IsOpen()) {
    error = "Cannot create a file beside " + Quoted(path) + ": " + Reason(errno);
    return false;
  }
  PendingFile pending(temporary);
  const mode_t mode = readers == FileReaders::kOwnerOnly ? 0600 : 0644;
  int e = 0;
  if (!WriteAll(out.Get(), content.data(), content.size(), e) || (e = Finish(out, mode)) != 0) {
    error = "Cannot write " + Quoted(temporary) + ": " + Reason(e);
    return false;
  }
  if ((e = Publish(pending, path)) != 0) {
    error = "Cannot replace " + Quoted(path) + ": " + Reason(e);
    return false;
  }
  return true;
}

int CopyToNewFile(const std::string& from, const std::string& to, LinkAtSource links) {
  // Non-blocking, so that opening a FIFO returns at once and is refused below instead of
  // waiting for a writer; regular files read the same either way.
  const int noFollow = links == LinkAtSource::kRefuse ? O_NOFOLLOW : 0;
  FileDescriptor in(open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | noFollow));
  if (!in.IsOpen()) return errno;
  struct stat info {};
  if (fstat(in.Get(), &info) != 0) return errno;
  if (!S_ISREG(info.st_mode)) return S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
  FileDescriptor out(open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, info.st_mode & 07777));
  if (!out.IsOpen()) return errno;
  PendingFile pending(to);  // created here, so removed again unless the copy completes

  int error = 0;
  const CopyResult result = AppendFile(in.Get(), out.Get(), error);
  if (result == CopyResult::kStopped) return ECANCELED;
  if (result != CopyResult::kDone) return error;
  if (int e = out.Close()) return e;
  pending.Keep();
  return 0;
}

}  // namespace platform
