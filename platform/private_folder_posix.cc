#include "platform/private_folder.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace platform {

FolderState InspectFolder(const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) {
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
  alreadyExists = error == EEXIST;
  errorText = std::strerror(error);
  return false;
}

std::string CurrentUserId() { return std::to_string(::geteuid()); }

}  // namespace platform
