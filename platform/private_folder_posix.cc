/*
 * Inspects and makes folders meant for the running user alone. InspectFolder looks at a path
 * without following a final link, and the Create functions make 0700 folders.
 * FolderControlledByOthers walks from a folder up to the root, looking for any level another user
 * owns or may write. HeldFolder keeps a descriptor whose device and inode are later compared with
 * what the name then points at.
 */
#include "platform/private_folder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

FolderState InspectFolder(const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) {
    // Any lstat failure but ENOENT, such as EACCES on a parent, is kUnknown rather than absent.
    return errno == ENOENT ? FolderState::kAbsent : FolderState::kUnknown;
  }
  if (S_ISLNK(status.st_mode)) return FolderState::kSymbolicLink;
  if (status.st_uid != ::geteuid()) return FolderState::kOtherOwner;
  return FolderState::kOwned;
}

bool CreatePrivateFolder(const std::string& path, bool& alreadyExists, std::string& errorText) {
  alreadyExists = false;
  if (::mkdir(path.c_str(), 0700) == 0) return true;
  const int error = errno;
  // Only EEXIST sets alreadyExists; errorText is written on every failure.
  alreadyExists = error == EEXIST;
  errorText = std::strerror(error);
  return false;
}

std::string CreateUniqueFolder(const std::string& pattern, std::string& errorText) {
  std::string path = pattern;
  // mkdtemp replaces the trailing XXXXXX of the copy in place; an empty answer means failure.
  if (::mkdtemp(path.data()) != nullptr) return path;
  errorText = std::strerror(errno);
  return std::string();
}

std::string FolderControlledByOthers(const std::string& path) {
  std::string folder = path;
  if (folder.empty() || folder[0] != '/') {
    char* current = getcwd(nullptr, 0);
    if (current == nullptr) return "the current folder cannot be examined";
    folder = std::string(current) + "/" + folder;
    free(current);
  }
  // The folder and each one above it: whoever may rename an entry in a parent could swap it.
  for (;;) {
    struct stat status {};
    if (::stat(folder.c_str(), &status) == 0) {
      // Levels owned by root are accepted as well as the running user's.
      if (status.st_uid != ::geteuid() && status.st_uid != 0) {
        return folder + " belongs to another user (user id " + std::to_string(status.st_uid) +
               ")";
      }
      if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (status.st_mode & S_ISVTX) == 0) {
        return folder + " may be written by other users and has no sticky bit";
      }
    } else if (errno != ENOENT) {
      return folder + " cannot be examined: " + std::strerror(errno);
    }
    // Trimming example: /a/b becomes /a, then / (slash at index 0), and the loop ends after /
    // itself is checked.
    const auto slash = folder.find_last_of('/');
    if (slash == 0 || slash == std::string::npos) {
      if (folder == "/") break;
      folder = "/";
    } else {
      folder.erase(slash);
    }
  }
  return std::string();
}

HeldFolder::~HeldFolder() {
  if (fd_ >= 0) ::close(fd_);
}

bool HeldFolder::Open(const std::string& path) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  return fd_ >= 0;
}

bool HeldFolder::StillAt(const std::string& path) const {
  struct stat held {};
  struct stat named {};
  return fd_ >= 0 && ::fstat(fd_, &held) == 0 && ::lstat(path.c_str(), &named) == 0 &&
         S_ISDIR(named.st_mode) && held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

std::string CurrentUserId() { return std::to_string(::geteuid()); }

}  // namespace platform
