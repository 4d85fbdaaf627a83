// Ownership checks for folders that must belong to the running user alone, such as the
// temporary package folder in a shared temporary folder.
#pragma once

#include <string>

namespace platform {

enum class FolderState {
  kAbsent,         // nothing under that name
  kOwned,          // an entry of the running user that is no symbolic link
  kSymbolicLink,   // a symbolic link, whoever owns it or whatever it points to
  kOtherOwner,     // an entry that belongs to another user
  kUnknown,        // the entry could not be examined
};

// Examines the entry itself, never what a symbolic link points to.
FolderState InspectFolder(const std::string& path);

// Creates the folder (its parent must exist) readable and writable by the running user only.
// Answers false, with errorText set, when it could not; alreadyExists tells that case apart.
bool CreatePrivateFolder(const std::string& path, bool& alreadyExists, std::string& errorText);

// Creates a new folder readable and writable by the running user only, named after pattern,
// whose last six characters must be "XXXXXX" and are replaced to make the name unique. Answers
// its path, or an empty text with errorText set.
std::string CreateUniqueFolder(const std::string& pattern, std::string& errorText);

// Why other users could change what is inside the folder at path: it, or a folder above it,
// belongs to a user other than the running user and root, or may be written by other users
// without the sticky bit that keeps them to their own entries. Empty when none could.
std::string FolderControlledByOthers(const std::string& path);

// A folder held open from the moment it was made, so that the run can tell whether the name
// still leads to it: a folder renamed away and another put in its place is noticed.
class HeldFolder {
 public:
  HeldFolder() = default;
  ~HeldFolder();
  HeldFolder(const HeldFolder&) = delete;
  HeldFolder& operator=(const HeldFolder&) = delete;

  // Opens the folder itself, never through a symbolic link. False when it cannot.
  bool Open(const std::string& path);
  bool IsOpen() const { return fd_ >= 0; }
  // Whether path names, without following a symbolic link, the folder held open.
  bool StillAt(const std::string& path) const;

 private:
  int fd_ = -1;
};

// The running user's numeric id as text, for names of per-user entries in shared folders.
std::string CurrentUserId();

}  // namespace platform
