// A log file that several processes may write at once: each line reaches the end of the file in
// one piece, and the file is recreated only by a process that finds no other one using it, so
// the lines of every running process stay in it.
#pragma once

#include <string>

namespace platform {

class SharedLogFile {
 public:
  SharedLogFile() = default;
  ~SharedLogFile();
  SharedLogFile(const SharedLogFile&) = delete;
  SharedLogFile& operator=(const SharedLogFile&) = delete;

  // Opens path for appending. When no other process has it open through this class, the file
  // is emptied first and `header` written to it. False when the file cannot be opened.
  bool Open(const std::string& path, const std::string& header);
  bool IsOpen() const { return fd_ >= 0; }
  // Appends the text in one write; failures are ignored.
  void Append(const std::string& text);

 private:
  int fd_ = -1;
};

}  // namespace platform
