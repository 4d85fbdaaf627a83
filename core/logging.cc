/*
 * Builds the process log, in which each streamed item lands in the string buffer followed by one
 * space, and the narrow text "\n" turns the buffer into one timestamped UTF-8 line ended by CR LF
 * that goes straight to logFile. The constructor tries the data folder and then the fallback,
 * creating kLogFolderTail under it and opening log.txt there. Instance picks both folders from the
 * environment once. logFilePath names the opened file, or the data-folder path when neither folder
 * worked.
 */
#include "core/logging.h"

#include <cstring>
#include <ctime>

#include <boost/filesystem/operations.hpp>

#include "core/host_path.h"
#include "platform/text_encoding.h"

namespace core {

namespace {

const wchar_t kLogFolderTail[] = L"Varnex/Trevalin/Log";

// Pads one-digit values with a leading zero, so 7 gives "07" while 12 and any longer number pass
// unchanged.
std::wstring TwoDigits(int value) {
  std::wstring text = std::to_wstring(value);
  return text.size() < 2 ? L"0" + text : text;
}

// localtime_r, not localtime: localtime looks at the time-zone file again for every call, one
// more file-system call per log line, and a copy step logs a line per file.
std::wstring Timestamp() {
  // The static's initializer runs tzset exactly once, on the first call, since localtime_r is not
  // required to read the zone itself.
  static const bool zoneRead = (tzset(), true);
  (void)zoneRead;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // On failure the line still gets a stamp of the usual shape, with every field zero.
  if (localtime_r(&now, &local) == nullptr) return L"0000/00/00 00:00:00";
  // tm_mon counts from 0 and tm_year from 1900, so a tm_mon of 0 prints as "01".
  return std::to_wstring(local.tm_year + 1900) + L"/" + TwoDigits(local.tm_mon + 1) + L"/" +
         TwoDigits(local.tm_mday) + L" " + TwoDigits(local.tm_hour) + L":" +
         TwoDigits(local.tm_min) + L":" + TwoDigits(local.tm_sec);
}

}  // namespace

CLogging& CLogging::Instance() {
  // Built on the first call only, so later environment changes have no effect. An empty fallback,
  // when neither XDG_STATE_HOME nor HOME is set, makes the constructor skip it.
  static CLogging log(EnvironmentText("PROGRAMDATA").empty() ? std::wstring(L"/var/lib")
                                                             : EnvironmentText("PROGRAMDATA"),
                      !EnvironmentText("XDG_STATE_HOME").empty()
                          ? EnvironmentText("XDG_STATE_HOME")
                          : (EnvironmentText("HOME").empty()
                                 ? std::wstring()
                                 : EnvironmentText("HOME") + L"/.local/state"));
  return log;
}

CLogging::CLogging(const std::wstring& dataFolder, const std::wstring& fallbackFolder)
    : std::basic_ostringstream<wchar_t>(std::ios_base::out) {
  if (OpenIn(dataFolder)) return;
  if (!fallbackFolder.empty() && OpenIn(fallbackFolder)) return;
  // Without a file the program runs on; the path still names where the log was meant to be.
  logFilePath = WidePath(HostPath(dataFolder) / HostPath(kLogFolderTail) / "log.txt");
}

bool CLogging::OpenIn(const std::wstring& baseFolder) {
  if (baseFolder.empty()) return false;
  const boost::filesystem::path folder = HostPath(baseFolder) / HostPath(kLogFolderTail);
  boost::system::error_code error;
  boost::filesystem::create_directories(folder, error);
  if (error) return false;
  const boost::filesystem::path file = folder / "log.txt";
  // The byte-order mark passed here is what the file starts with.
  if (!logFile.Open(file.string(), "\xEF\xBB\xBF")) return false;
  logFilePath = WidePath(file);
  return true;
}

CLogging& CLogging::operator<<(const char* text) {
  if (text == nullptr) return AppendItem(std::wstring());
  // Only the exact text "\n" ends a line; a narrow text with other characters around "\n", and any
  // wide "\n", is logged as an ordinary item.
  if (std::strcmp(text, "\n") == 0) {
    EndLine();
    return *this;
  }
  return AppendItem(platform::WideFromUtf8(text));
}

CLogging& CLogging::operator<<(const std::string& text) { return *this << text.c_str(); }

CLogging& CLogging::operator<<(const wchar_t* text) {
  return AppendItem(text ? std::wstring(text) : std::wstring());
}

CLogging& CLogging::operator<<(const std::wstring& text) { return AppendItem(text); }

CLogging& CLogging::AppendItem(const std::wstring& item) {
  // The cast selects the base stream's operator, since this class's own wstring overload would
  // call AppendItem again. With the trailing space, "a", "b", "\n" yields "a b ".
  static_cast<std::basic_ostream<wchar_t>&>(*this) << item << L' ';
  return *this;
}

void CLogging::EndLine() {
  // The stamp, a space and the items are converted together. The buffer is emptied before Append
  // so the next line starts from nothing.
  const std::string line = platform::Utf8FromWide(Timestamp() + L" " + str()) + "\r\n";
  str(std::wstring());
  logFile.Append(line);
}

}  // namespace core
