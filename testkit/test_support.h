// Helpers for the tests of a packaging run: the process-wide log isolated in a scratch data
// folder and read back line by line, a progress sink that records every call, and a sample
// distribution.
#pragma once

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "core/logging.h"
#include "core/progress.h"
#include "testkit/scratch_folder.h"

namespace testkit {

// The process-wide log of a test binary lives in a scratch data folder of its own, chosen
// before anything opens the log and removed after the log has closed at exit.
inline const bool kTestLogIsolated = [] {
  static std::string folder = (boost::filesystem::temp_directory_path() /
                               boost::filesystem::unique_path("trevalin-test-log-%%%%-%%%%"))
                                  .string();
  boost::filesystem::create_directories(folder);
  setenv("PROGRAMDATA", folder.c_str(), 1);
  std::atexit([] {
    boost::system::error_code ignored;
    boost::filesystem::remove_all(folder, ignored);
  });
  return true;
}();

// The lines the process-wide log gained since construction, without timestamps and line ends.
class LogCapture {
 public:
  LogCapture() : start_(ReadBytes(File()).size()) {}

  std::vector<std::string> Lines() const {
    const std::string bytes = ReadBytes(File());
    std::vector<std::string> lines;
    std::size_t pos = start_;
    while (pos < bytes.size()) {
      const std::size_t end = bytes.find("\r\n", pos);
      if (end == std::string::npos) break;
      // "yyyy/mm/dd hh:mm:ss " opens every line.
      lines.push_back(bytes.substr(pos + 20, end - pos - 20));
      pos = end + 2;
    }
    return lines;
  }
  bool Has(const std::string& line) const {
    for (const auto& l : Lines()) {
      if (l == line) return true;
    }
    return false;
  }
  bool HasPrefix(const std::string& prefix) const {
    for (const auto& l : Lines()) {
      if (l.compare(0, prefix.size(), prefix) == 0) return true;
    }
    return false;
  }
  // Index of the first line equal to line, or -1.
  int IndexOf(const std::string& line) const {
    const auto lines = Lines();
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (lines[i] == line) return static_cast<int>(i);
    }
    return -1;
  }
  std::string Text() const {
    std::string text;
    for (const auto& l : Lines()) text += l + "\n";
    return text;
  }

 private:
  static boost::filesystem::path File() {
    return boost::filesystem::path(core::CLogging::Instance().GetLogFilePath());
  }
  std::size_t start_;
};

// Records the calls of a packaging run in order.
class RecordingProgress : public core::IProgress {
 public:
  void SetStatusText(const std::wstring& text) override { statusTexts.push_back(text); }
  void SetProgress(const int& percent) override { positions.push_back(percent); }
  void PumpMessages() override { ++pumps; }

  std::vector<std::wstring> statusTexts;
  std::vector<int> positions;
  int pumps = 0;
};

}  // namespace testkit

namespace testkit {

// A distribution laid out as the suite ships it: <root>/ZODEZODI with one folder per named
// component (each with a file, a hidden file and a nested folder), the marker file and the
// management files at its root, and optionally <root>/ZOREZID beside it.
class Distribution {
 public:
  explicit Distribution(const boost::filesystem::path& root,
                        const std::vector<std::string>& components = {"vfl", "zap", "zapper",
                                                                      "korxp", "dfn", "dfn64",
                                                                      "ptk", "ptk64", "qmx",
                                                                      "fwl", "netx", "netx64"})
      : source(root / "ZODEZODI"), xgrd(root / "ZOREZID") {
    boost::filesystem::create_directories(source);
    for (const auto& name : components) AddComponent(name);
    WriteBytes(source / "dsfsync.upd", "marker");
    WriteBytes(source / "setup.exe", "setup program");
    WriteBytes(source / "rootcert.pem", "certificate");
    WriteBytes(source / "routing.cfg", "root router");
  }

  void AddComponent(const std::string& name) {
    WriteBytes(source / name / (name + ".dat"), "data of " + name);
    WriteBytes(source / name / ".hidden", "hidden");
    WriteBytes(source / name / "nested" / "deep" / "file.bin", std::string("\0\1\2", 3));
  }

  void AddXgrd(const std::vector<std::string>& components = {"xgrd", "scrub", "xgrd64",
                                                             "scrub64"}) {
    boost::filesystem::create_directories(xgrd);
    for (const auto& name : components) WriteBytes(xgrd / name / (name + ".dat"), name);
    WriteBytes(xgrd / "xgrd.ini", "xgrd root file");
  }

  std::wstring Source() const { return source.wstring(); }

  boost::filesystem::path source;
  boost::filesystem::path xgrd;
};

}  // namespace testkit
