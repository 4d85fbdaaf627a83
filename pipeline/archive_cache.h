// The archive cache: the archive of a packaging run kept under a key made from everything that
// goes into it, so that a later run with the same distribution, tools and switches only has to
// replace the few files that differ between packages instead of compressing everything again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pipeline {

// What decides the archive's content besides the files themselves.
struct ArchiveKeyInputs {
  std::string contentFolder;                 // the folder whose contents are archived
  std::vector<std::string> perPackageNames;  // files at its root that differ between packages
  std::string archiverProgram;               // its content stands for the archiver's version
  std::vector<std::string> switches;         // the archiver's switches
};

// A 128-bit key, as 32 lower-case hexadecimal digits, over the relative path, type, size and
// content of every entry below the content folder except the per-package files at its root,
// taken in name order, and over the archiver program's content and the switches. Timestamps,
// owners and permissions do not count. Answers an empty key, with error set, when an entry
// could not be read.
std::string ComputeArchiveKey(const ArchiveKeyInputs& inputs, std::string& error);

// The cache folder: $XDG_CACHE_HOME/trevalin when XDG_CACHE_HOME is an absolute path, else
// ~/.cache/trevalin.
std::string DefaultArchiveCacheFolder();


// Entries are "<key>-<hash of the archive>.7z", each written under a temporary name and renamed
// into place, so an entry is complete or absent; a fetched copy must match its hash, so a
// damaged entry is never used. Entries are never changed in place, so runs that share the folder
// need no lock beyond the rename: a reader keeps what it opened even when another run replaces
// or evicts the entry.
class ArchiveCache {
 public:
  enum class Fetched { kHit, kMiss, kDamaged };

  // Makes the folder private to the user when it is missing. Refuses (false, reason set) a
  // symbolic link, a folder of another user, one other users may write to, and a folder whose
  // parents other users control.
  bool Open(const std::string& folder, std::uint64_t limitBytes, std::string& reason);

  // Copies the newest entry for key to target (a clone or in-kernel copy where the file system
  // allows). A copy that does not match the entry's hash is removed with the entry: kDamaged,
  // with detail saying why.
  Fetched Fetch(const std::string& key, const std::string& target, std::string& detail);

  // Keeps a copy of archive as the entry for key, then evicts. False, with reason set, when it
  // could not (an archive larger than the limit is not kept).
  bool Store(const std::string& key, const std::string& archive, std::string& reason);

  // Removes the oldest entries until the rest fit the limit (the newest entries stay; using an
  // entry makes it new), and temporary files that crashed runs left long ago.
  void Evict();

  const std::string& Folder() const { return folder_; }

 private:
  std::string folder_;
  std::uint64_t limitBytes_ = 0;
};

}  // namespace pipeline
