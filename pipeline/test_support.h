// Helpers shared by the pipeline's tests: scratch folders, whole-file reads and writes, and a
// progress sink that records every call.
#pragma once

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "cli/progress.h"

namespace testing_support {

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class ScratchFolder {
 public:
  ScratchFolder() {
    path_ = boost::filesystem::temp_directory_path() /
            boost::filesystem::unique_path("trevalin-test-%%%%-%%%%-%%%%");
    boost::filesystem::create_directories(path_);
  }
  ~ScratchFolder() {
    boost::system::error_code ignored;
    boost::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const boost::filesystem::path& path() const { return path_; }
  std::wstring wide() const { return path_.wstring(); }

 private:
  boost::filesystem::path path_;
};

inline std::string ReadBytes(const boost::filesystem::path& file) {
  std::ifstream in(file.string(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const boost::filesystem::path& file, const std::string& bytes) {
  boost::filesystem::create_directories(file.parent_path());
  std::ofstream out(file.string(), std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Records the calls of a packaging run in order.
class RecordingProgress : public IProgress {
 public:
  void SetStatusText(const std::wstring& text) override { statusTexts.push_back(text); }
  void SetProgress(const int& percent) override { positions.push_back(percent); }
  void PumpMessages() override { ++pumps; }

  std::vector<std::wstring> statusTexts;
  std::vector<int> positions;
  int pumps = 0;
};

}  // namespace testing_support
