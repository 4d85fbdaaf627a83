// Test helpers for files: a fresh scratch folder that is removed with all it holds when it
// ends, and whole-file reads and writes.
#pragma once

#include <string>

#include <boost/filesystem/path.hpp>

namespace testkit {

class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const boost::filesystem::path& path() const { return path_; }
  std::wstring wide() const { return path_.wstring(); }
  // The path of an entry inside the folder, as text.
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  boost::filesystem::path path_;
};

// The file's bytes; empty when it cannot be read.
std::string ReadBytes(const boost::filesystem::path& file);
// Writes the file whole, making its folders; throws when it cannot.
void WriteBytes(const boost::filesystem::path& file, const std::string& bytes);

}  // namespace testkit
