/*
 * Creates a private temporary folder with mkdtemp and, on destruction, removes it with everything
 * inside. ReadBytes and WriteBytes move whole files as raw bytes.
 */
#include "testkit/scratch_folder.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <boost/filesystem/operations.hpp>

namespace testkit {

namespace fs = boost::filesystem;

ScratchFolder::ScratchFolder() {
  // mkdtemp makes the folder private and never reuses an existing one.
  std::string pattern = (fs::temp_directory_path() / "trevalin-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot create a scratch folder: " +
                             std::string(std::strerror(errno)));
  }
  path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  boost::system::error_code ignored;
  // Tests may take permissions away; give them back so that everything can go.
  fs::permissions(path_, fs::add_perms | fs::owner_all, ignored);
  // Owner permissions are restored on every folder below as well, because remove_all cannot list
  // or delete a folder's contents without them. symlink_status keeps links to folders from being
  // followed. All errors are ignored so the destructor never throws.
  for (fs::recursive_directory_iterator entry(path_, ignored), end; entry != end;
       entry.increment(ignored)) {
    if (fs::is_directory(fs::symlink_status(entry->path(), ignored))) {
      fs::permissions(entry->path(), fs::add_perms | fs::owner_all, ignored);
    }
  }
  fs::remove_all(path_, ignored);
}

std::string ReadBytes(const fs::path& file) {
  std::ifstream in(file.string(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path& file, const std::string& bytes) {
  // create_directories makes any missing parent folders, and throws from boost when it cannot.
  if (file.has_parent_path()) fs::create_directories(file.parent_path());
  std::ofstream out(file.string(), std::ios::binary | std::ios::trunc);
  out << bytes;
  // Flushing surfaces errors from both opening and writing, so either ends in the same exception.
  if (!out.flush()) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace testkit
