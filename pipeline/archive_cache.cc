#include "pipeline/archive_cache.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include "platform/private_folder.h"

namespace pipeline {

namespace {

constexpr std::size_t kBufferSize = 1 << 20;
// A temporary entry older than this belongs to a run that died: live runs finish writing sooner.
constexpr std::time_t kStaleTemporarySeconds = 24 * 60 * 60;
const char kTemporaryPrefix[] = ".tmp-";
const char kEntrySuffix[] = ".7z";
// Changing how keys are made must not let an old entry match.
const char kKeyFormat[] = "trevalin archive cache 1";

struct Fd {
  explicit Fd(int fd) : fd(fd) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int fd;
};

struct StateFree {
  void operator()(XXH3_state_t* state) const { XXH3_freeState(state); }
};

struct DirClose {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

class Hasher {
 public:
  Hasher() : state(XXH3_createState()) { XXH3_128bits_reset(state.get()); }
  void Bytes(const void* data, std::size_t size) { XXH3_128bits_update(state.get(), data, size); }
  void Number(std::uint64_t value) {
    unsigned char bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
    Bytes(bytes, sizeof bytes);
  }
  // Length first, so that no two sequences of texts feed the same bytes.
  void Text(const std::string& text) {
    Number(text.size());
    Bytes(text.data(), text.size());
  }
  // Feeds the content of an open file; false with errno kept when a read fails.
  bool Content(int fd, std::vector<char>& buffer) {
    for (;;) {
      const ssize_t n = ::read(fd, buffer.data(), buffer.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      if (n == 0) return true;
      Bytes(buffer.data(), static_cast<std::size_t>(n));
    }
  }
  std::string Hex() const {
    const XXH128_hash_t hash = XXH3_128bits_digest(state.get());
    char text[33];
    std::snprintf(text, sizeof text, "%016llx%016llx",
                  static_cast<unsigned long long>(hash.high64),
                  static_cast<unsigned long long>(hash.low64));
    return text;
  }

 private:
  std::unique_ptr<XXH3_state_t, StateFree> state;
};

bool HashFile(const std::string& path, Hasher& hasher, std::vector<char>& buffer,
              std::string& error, bool followLinks = false) {
  const Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW)));
  if (file.fd < 0 || !hasher.Content(file.fd, buffer)) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

// The absolute paths of regular files that a short script ("#!" first) names, in order.
std::vector<std::string> ProgramsNamedByScript(const std::string& path) {
  std::vector<std::string> programs;
  std::string text(64 * 1024, '\0');
  {
    const Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.fd < 0) return programs;
    const ssize_t n = ::read(file.fd, text.data(), text.size());
    text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  }
  if (text.rfind("#!", 0) != 0) return programs;
  const char* separators = " \t\r\n\"'`;|&()<>=";
  for (std::size_t start = text.find_first_not_of(separators, 2); start != std::string::npos;) {
    const std::size_t end = text.find_first_of(separators, start);
    const std::string word = text.substr(start, end == std::string::npos ? end : end - start);
    struct stat status {};
    if (word[0] == '/' && ::stat(word.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
      programs.push_back(word);
    }
    start = end == std::string::npos ? end : text.find_first_not_of(separators, end);
  }
  return programs;
}

std::vector<std::string> SortedNames(const std::string& folder, std::string& error) {
  std::vector<std::string> names;
  const std::unique_ptr<DIR, DirClose> dir(::opendir(folder.c_str()));
  if (!dir) {
    error = folder + ": " + std::strerror(errno);
    return names;
  }
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Every entry below folder in name order: its path relative to the content folder, type, size
// and content.
bool HashTree(const std::string& folder, const std::string& relative,
              const std::vector<std::string>& skipAtRoot, Hasher& hasher,
              std::vector<char>& buffer, std::string& error) {
  for (const std::string& name : SortedNames(folder, error)) {
    if (relative.empty() &&
        std::find(skipAtRoot.begin(), skipAtRoot.end(), name) != skipAtRoot.end()) {
      continue;
    }
    const std::string path = folder + "/" + name;
    const std::string entry = relative.empty() ? name : relative + "/" + name;
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
      error = path + ": " + std::strerror(errno);
      return false;
    }
    hasher.Text(entry);
    if (S_ISDIR(status.st_mode)) {
      hasher.Text("folder");
      if (!HashTree(path, entry, skipAtRoot, hasher, buffer, error)) return false;
      hasher.Text("end of folder");
    } else if (S_ISREG(status.st_mode)) {
      hasher.Text("file");
      hasher.Number(static_cast<std::uint64_t>(status.st_size));
      if (!HashFile(path, hasher, buffer, error)) return false;
    } else if (S_ISLNK(status.st_mode)) {
      std::string target(static_cast<std::size_t>(status.st_size) + 1, '\0');
      const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
      if (n < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
      }
      target.resize(static_cast<std::size_t>(n));
      hasher.Text("link");
      hasher.Text(target);
    } else {
      hasher.Text("other");
      hasher.Number(status.st_mode & S_IFMT);
    }
  }
  return error.empty();
}

bool IsEntryOf(const std::string& name, const std::string& key) {
  const std::string suffix = kEntrySuffix;
  return name.size() > key.size() + 1 + suffix.size() && name.compare(0, key.size(), key) == 0 &&
         name[key.size()] == '-' &&
         name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The hash part of an entry's name.
std::string EntryHash(const std::string& name) {
  const std::size_t dash = name.find('-');
  const std::size_t dot = name.rfind('.');
  if (dash == std::string::npos || dot == std::string::npos || dot < dash) return std::string();
  return name.substr(dash + 1, dot - dash - 1);
}

bool IsEntry(const std::string& name) {
  const std::string suffix = kEntrySuffix;
  return name.size() > 32 + 1 + suffix.size() && name[32] == '-' &&
         name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Copies all of source into the new file target, letting the kernel clone or copy it where the
// file systems allow.
bool CopyContent(int source, int target, std::string& error) {
  bool kernelCopy = true;
  std::vector<char> buffer;
  for (;;) {
    ssize_t n = -1;
    if (kernelCopy) {
      n = ::copy_file_range(source, nullptr, target, nullptr, kBufferSize * 64, 0);
      if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
        kernelCopy = false;
        continue;
      }
    } else {
      if (buffer.empty()) buffer.resize(kBufferSize);
      n = ::read(source, buffer.data(), buffer.size());
      if (n > 0) {
        for (ssize_t done = 0; done < n;) {
          const ssize_t written = ::write(target, buffer.data() + done,
                                          static_cast<std::size_t>(n - done));
          if (written < 0) {
            if (errno == EINTR) continue;
            error = std::strerror(errno);
            return false;
          }
          done += written;
        }
      }
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      error = std::strerror(errno);
      return false;
    }
    if (n == 0) return true;
  }
}

std::string HashOfFile(const std::string& path, std::string& error) {
  Hasher hasher;
  std::vector<char> buffer(kBufferSize);
  if (!HashFile(path, hasher, buffer, error)) return std::string();
  return hasher.Hex();
}

}  // namespace

std::string ComputeArchiveKey(const ArchiveKeyInputs& inputs, std::string& error) {
  error.clear();
  Hasher hasher;
  std::vector<char> buffer(kBufferSize);
  hasher.Text(kKeyFormat);
  hasher.Number(inputs.switches.size());
  for (const std::string& option : inputs.switches) hasher.Text(option);
  hasher.Number(inputs.perPackageNames.size());
  for (const std::string& name : inputs.perPackageNames) hasher.Text(name);
  // The program itself, wherever a link to it points.
  hasher.Text("archiver");
  if (!HashFile(inputs.archiverProgram, hasher, buffer, error, true)) return std::string();
  // A wrapper script stands for the programs it names: a new archiver behind an unchanged
  // script is a new archiver.
  for (const std::string& program : ProgramsNamedByScript(inputs.archiverProgram)) {
    hasher.Text(program);
    if (!HashFile(program, hasher, buffer, error, true)) return std::string();
  }
  hasher.Text("content");
  if (!HashTree(inputs.contentFolder, std::string(), inputs.perPackageNames, hasher, buffer,
                error)) {
    return std::string();
  }
  return hasher.Hex();
}

std::string DefaultArchiveCacheFolder() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/trevalin";
  const char* home = std::getenv("HOME");
  std::string folder = home != nullptr ? home : "";
  if (folder.empty()) {
    const passwd* user = ::getpwuid(::geteuid());
    if (user == nullptr || user->pw_dir == nullptr) return std::string();
    folder = user->pw_dir;
  }
  return folder + "/.cache/trevalin";
}

bool ArchiveCache::Open(const std::string& folder, std::uint64_t limitBytes,
                        std::string& reason) {
  folder_.clear();
  limitBytes_ = limitBytes;
  if (folder.empty() || folder[0] != '/') {
    reason = "no cache folder (set HOME or XDG_CACHE_HOME)";
    return false;
  }
  const std::string parent = folder.substr(0, std::max<std::size_t>(folder.rfind('/'), 1));
  // Parents such as ~/.cache are made as any program makes them; only the cache folder itself
  // is private.
  for (std::size_t slash = parent.find('/', 1);; slash = parent.find('/', slash + 1)) {
    const std::string step = parent.substr(0, slash);
    if (::mkdir(step.c_str(), 0755) != 0 && errno != EEXIST) {
      reason = step + ": " + std::strerror(errno);
      return false;
    }
    if (slash == std::string::npos) break;
  }
  const std::string unsafe = platform::FolderControlledByOthers(parent);
  if (!unsafe.empty()) {
    reason = unsafe;
    return false;
  }
  bool alreadyExists = false;
  std::string errorText;
  if (!platform::CreatePrivateFolder(folder, alreadyExists, errorText) && !alreadyExists) {
    reason = folder + ": " + errorText;
    return false;
  }
  switch (platform::InspectFolder(folder)) {
    case platform::FolderState::kOwned:
      break;
    case platform::FolderState::kSymbolicLink:
      reason = folder + " is a symbolic link";
      return false;
    case platform::FolderState::kOtherOwner:
      reason = folder + " belongs to another user";
      return false;
    case platform::FolderState::kAbsent:
    case platform::FolderState::kUnknown:
      reason = folder + " cannot be examined";
      return false;
  }
  struct stat status {};
  if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
    reason = folder + " is not a folder";
    return false;
  }
  if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    reason = folder + " is open to other users (it must be private, mode 0700)";
    return false;
  }
  folder_ = folder;
  return true;
}

ArchiveCache::Fetched ArchiveCache::Fetch(const std::string& key, const std::string& target,
                                          std::string& detail) {
  std::string error;
  std::string newest;
  std::time_t newestTime = 0;
  for (const std::string& name : SortedNames(folder_, error)) {
    struct stat status {};
    if (!IsEntryOf(name, key) || ::lstat((folder_ + "/" + name).c_str(), &status) != 0 ||
        !S_ISREG(status.st_mode)) {
      continue;
    }
    if (newest.empty() || status.st_mtime >= newestTime) {
      newest = name;
      newestTime = status.st_mtime;
    }
  }
  if (newest.empty()) return Fetched::kMiss;

  const std::string entry = folder_ + "/" + newest;
  {
    const Fd source(::open(entry.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    // Evicted by another run since the listing: nothing to use.
    if (source.fd < 0) return Fetched::kMiss;
    const Fd copy(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (copy.fd < 0 || !CopyContent(source.fd, copy.fd, error)) {
      detail = target + ": " + (error.empty() ? std::strerror(errno) : error);
      ::unlink(target.c_str());
      return Fetched::kDamaged;
    }
  }
  const std::string hash = HashOfFile(target, error);
  if (hash != EntryHash(newest)) {
    detail = entry + (hash.empty() ? " cannot be read: " + error : " does not match its hash");
    ::unlink(target.c_str());
    ::unlink(entry.c_str());
    return Fetched::kDamaged;
  }
  // Used now, so evicted last.
  ::utimensat(AT_FDCWD, entry.c_str(), nullptr, AT_SYMLINK_NOFOLLOW);
  detail = entry;
  return Fetched::kHit;
}

bool ArchiveCache::Store(const std::string& key, const std::string& archive,
                         std::string& reason) {
  const Fd source(::open(archive.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat status {};
  if (source.fd < 0 || ::fstat(source.fd, &status) != 0) {
    reason = archive + ": " + std::strerror(errno);
    return false;
  }
  if (static_cast<std::uint64_t>(status.st_size) > limitBytes_) {
    reason = "the archive (" + std::to_string(status.st_size) +
             " bytes) is larger than the cache limit (" + std::to_string(limitBytes_) + " bytes)";
    return false;
  }
  std::string temporary = folder_ + "/" + kTemporaryPrefix + "XXXXXX";
  std::string error;
  {
    const Fd copy(::mkstemp(temporary.data()));
    if (copy.fd < 0) {
      reason = folder_ + ": " + std::strerror(errno);
      return false;
    }
    // The entry's bytes reach the disk before its name does, so a crash leaves no short entry
    // under a trusted name.
    if (!CopyContent(source.fd, copy.fd, error) || ::fsync(copy.fd) != 0) {
      reason = temporary + ": " + (error.empty() ? std::strerror(errno) : error);
      ::unlink(temporary.c_str());
      return false;
    }
  }
  const std::string hash = HashOfFile(temporary, error);
  const std::string name = key + "-" + hash + kEntrySuffix;
  if (hash.empty() || ::rename(temporary.c_str(), (folder_ + "/" + name).c_str()) != 0) {
    reason = temporary + ": " + (error.empty() ? std::strerror(errno) : error);
    ::unlink(temporary.c_str());
    return false;
  }
  // Older entries for the same key are no longer needed.
  for (const std::string& other : SortedNames(folder_, error)) {
    if (other != name && IsEntryOf(other, key)) ::unlink((folder_ + "/" + other).c_str());
  }
  Evict();
  return true;
}

void ArchiveCache::Evict() {
  struct Entry {
    std::string path;
    std::uint64_t size;
    struct timespec time;
  };
  std::vector<Entry> entries;
  std::string error;
  const std::time_t now = std::time(nullptr);
  for (const std::string& name : SortedNames(folder_, error)) {
    const std::string path = folder_ + "/" + name;
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
    if (name.rfind(kTemporaryPrefix, 0) == 0) {
      if (now - status.st_mtime > kStaleTemporarySeconds) ::unlink(path.c_str());
    } else if (IsEntry(name)) {
      entries.push_back({path, static_cast<std::uint64_t>(status.st_size), status.st_mtim});
    }
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.time.tv_sec != b.time.tv_sec) return a.time.tv_sec > b.time.tv_sec;
    return a.time.tv_nsec > b.time.tv_nsec;
  });
  std::uint64_t kept = 0;
  bool full = false;
  for (const Entry& entry : entries) {
    full = full || kept + entry.size > limitBytes_;
    if (!full) {
      kept += entry.size;
    } else {
      ::unlink(entry.path.c_str());
    }
  }
}

}  // namespace pipeline
