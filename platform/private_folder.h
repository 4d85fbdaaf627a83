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

// The running user's numeric id as text, for names of per-user entries in shared folders.
std::string CurrentUserId();

}  // namespace platform
