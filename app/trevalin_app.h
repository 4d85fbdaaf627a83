// The packaging tool's application object: the one settings record of a run, the command line
// read in both modes, the command-line build with its exit code, and the one handler that turns
// every escaping error into an error message and exit code 82.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "core/package_settings.h"

namespace cli {
class CommandLineParser;
}  // namespace cli

namespace app {

class CTrevalinApp {
 public:
  // Exit code of every failed run.
  static constexpr int kFailureExitCode = 82;

  // errors receives the error message of a failed run, as one line (a script never waits for
  // a click).
  explicit CTrevalinApp(std::ostream& errors);

  // The whole run, given the program's arguments after its name (locale charset) and the
  // folder of the program. Always answers false: there is no message loop to run afterwards.
  bool InitInstance(const std::vector<std::string>& arguments, const std::wstring& programFolder);
  // The process exit code.
  int ExitInstance() const { return exitCode; }

 private:
  void RunCommandLine(cli::CommandLineParser& parser, core::PackageSettings& settings);
  void RunDialog(core::PackageSettings& settings);
  void ShowErrorBox();

  std::ostream& errors;
  int exitCode;
};

// "--help" or "--version" given alone: prints the usage summary or the version to out and
// answers true. Anything else is left to the application object.
bool HandleInformationRequest(const std::vector<std::string>& arguments, std::ostream& out);

// The program: locale, information requests, the log, the application object; answers the
// process exit code.
// "-check PACKAGE [--json] [-cert FILE]": reads the package with the archiver and prints what it
// holds to out. Answers the exit code (0 sound, 1 not, or a usage error on err), or -1 when the
// arguments ask for something else.
int HandlePackageCheck(const std::vector<std::string>& arguments, const std::string& archiver,
                       std::ostream& out, std::ostream& err);

int TrevalinMain(int argc, char** argv);

}  // namespace app
