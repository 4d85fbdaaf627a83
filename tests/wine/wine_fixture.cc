/*
 * Runs Windows programs under Wine for the tests and converts paths and line ends between the two
 * systems. RunUnderWine copies the caller's environment, points it at one of two prefixes and at
 * the loader named by TREVALIN_WINE64, then starts it through env and timeout with the display
 * variables removed. WindowsPath prepares path arguments, and WithoutCarriageReturns makes the
 * program's output comparable.
 */
#include "tests/wine/wine_fixture.h"

namespace tests {

testkit::ProgramResult RunUnderWine(Prefix prefix, const std::string& program,
                                        const std::vector<std::string>& arguments,
                                        const std::map<std::string, std::string>& environment) {
  std::map<std::string, std::string> wineEnvironment = environment;
  // kBare picks /bare and any other value picks /component; these four keys replace whatever the
  // caller passed for them.
  wineEnvironment["WINEPREFIX"] = std::string(TREVALIN_WINE_PREFIXES) +
                                  (prefix == Prefix::kBare ? "/bare" : "/component");
  wineEnvironment["WINELOADER"] = TREVALIN_WINE64;
  // Turns off Wine's debug channels, so the captured output holds only what the program wrote.
  wineEnvironment["WINEDEBUG"] = "-all";
  // An empty override disables mscoree and mshtml in the prefix.
  wineEnvironment["WINEDLLOVERRIDES"] = "mscoree,mshtml=";
  // No display: console programs only; a hung run is ended after two minutes.
  std::vector<std::string> command = {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "timeout",
                                      "-k", "5",       "120", TREVALIN_WINE64,  program};
  // Arguments follow the program; -k 5 sends a kill five seconds after timeout's terminate if the
  // program is still running.
  command.insert(command.end(), arguments.begin(), arguments.end());
  return testkit::RunProgram("/usr/bin/env", command, "", wineEnvironment);
}

std::string WindowsProgram(const std::string& name) {
  return std::string(TREVALIN_WINDOWS_PROGRAMS) + "/" + name;
}

std::string WindowsPath(const std::string& linuxPath) {
  // Example: /tmp/x becomes Z:\tmp\x.
  std::string path = "Z:" + linuxPath;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

std::string WithoutCarriageReturns(const std::string& text) {
  std::string result;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only a CR directly followed by LF is dropped: "a\r\nb\r" becomes "a\nb\r".
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) result += text[i];
  }
  return result;
}

}  // namespace tests
