/*
 * Creates a uniquely named folder under the system temporary directory and deletes it recursively
 * on destruction. Owner permissions are restored first, so removal still works after a test
 * revokes them.
 */
#include "tests/temporary_folder.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace testsupport {

TemporaryFolder::TemporaryFolder() {
  std::string pattern = std::filesystem::temp_directory_path().string() + "/trevalin-test-XXXXXX";
  // mkdtemp replaces the trailing XXXXXX in place, so it needs the writable buffer that path_ then
  // copies.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot create a temporary folder: " +
                             std::string(std::strerror(errno)));
  }
  path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
  namespace fs = std::filesystem;
  std::error_code ignored;
  // Tests may take permissions away; give them back so that everything can go.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  // Every step passes an error code, so the destructor never throws.
  for (auto entry = fs::recursive_directory_iterator(path_, ignored);
       entry != fs::recursive_directory_iterator(); entry.increment(ignored)) {
    // Skipping symlinks keeps permissions on folders outside path_ unchanged.
    if (entry->is_directory(ignored) && !entry->is_symlink(ignored)) {
      fs::permissions(entry->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  fs::remove_all(path_, ignored);
}

void WriteWholeFile(const std::string& path, const std::string& content) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << content;
  // A failed open or write shows up at flush and throws.
  if (!file.flush()) throw std::runtime_error("cannot write " + path);
}

}  // namespace testsupport
