// The packaging tool's one log, log.txt: items are streamed in, a line ends when the narrow
// text "\n" is streamed, and each finished line reaches the file at once with a local timestamp.
#pragma once

#include <sstream>
#include <string>
#include <type_traits>

#include "platform/shared_log.h"

namespace core {

class CLogging : public std::basic_ostringstream<wchar_t> {
 public:
  // The process-wide log. Programs call it first thing at start, so that every run recreates
  // the file before anything else happens.
  static CLogging& Instance();

  // A log in dataFolder/Varnex/Trevalin/Log/log.txt, or under fallbackFolder with the same tail
  // when that folder cannot be made or the file cannot be opened there. The file is recreated
  // unless another run is writing to it, whose lines are then kept; lines of runs writing at
  // the same time interleave whole.
  CLogging(const std::wstring& dataFolder, const std::wstring& fallbackFolder);
  CLogging(const CLogging&) = delete;
  CLogging& operator=(const CLogging&) = delete;
  ~CLogging() override = default;

  // Narrow texts are UTF-8, the programs' source and message charset. Exactly "\n" ends the line.
  CLogging& operator<<(const char* text);
  CLogging& operator<<(const std::string& text);
  CLogging& operator<<(const wchar_t* text);
  CLogging& operator<<(const std::wstring& text);

  template <typename Integer,
            std::enable_if_t<std::is_integral_v<Integer> && !std::is_same_v<Integer, char> &&
                                 !std::is_same_v<Integer, wchar_t>,
                             int> = 0>
  CLogging& operator<<(Integer value) {
    return AppendItem(std::to_wstring(value));
  }

  // The path of the file really used; failure messages name it.
  std::wstring GetLogFilePath() const { return logFilePath; }

 private:
  bool OpenIn(const std::wstring& baseFolder);
  CLogging& AppendItem(const std::wstring& item);
  void EndLine();

  std::wstring logFilePath;
  platform::SharedLogFile logFile;
};

}  // namespace core
