/*
 * Runs one invocation of the packaging tool from its process arguments. TrevalinMain sets the
 * locale and copies the arguments into a vector that is wiped when it goes. It answers --help,
 * --version and -check before the log is created, so those runs leave the last run's log in place.
 * Every other run goes to a CTrevalinApp. Its InitInstance fills one PackageSettings record
 * through the command-line parser, then either builds the package with a command-line progress
 * sink or hands the settings to the dialog. Errors escaping either path reach ShowErrorBox, which
 * writes one line naming the log file and sets the failure exit code that ExitInstance returns.
 */
#include "app/trevalin_app.h"

#include <clocale>
#include <iostream>
#include <stdexcept>

#include <boost/filesystem/path.hpp>

#include "cli/command_line_output.h"
#include "cli/command_line_parser.h"
#include "core/logging.h"
#include "core/string_table.h"
#include "pipeline/package_builder.h"
#include "pipeline/package_check.h"
#include "platform/program_path.h"
#include "platform/secure_memory.h"
#include "platform/text_encoding.h"
#include "ui/dialog_mode.h"

namespace app {

namespace {

// The --help text. A test looks here for each tool option and each row of the settings' setup
// option table, written after two spaces and followed by a space, so a new option needs a line in
// that form.
const char kUsage[] =
    "Usage: trevalin [-cli] [options]\n"
    "Builds a self-extracting installer package of the Varnex endpoint-protection suite from a\n"
    "software distribution folder. Without -cli the dialog opens with the options filled in.\n"
    "Option names are case-insensitive. Details of every run go to the log file.\n"
    "\n"
    "Options of the packaging tool:\n"
    "  -cli                  build from the command line; exit code 0 when the package was\n"
    "                        built, 82 when it was not\n"
    "  -dsfpath <folder>     the software distribution folder (it holds dsfsync.upd)\n"
    "  -sfxpath <path>       the package to write, or an existing folder to receive\n"
    "                        VarnexEndpoint.exe\n"
    "  -vflonly              package only the updater, which downloads the components later\n"
    "  -arch 32bit|64bit     only the 32-bit or only the 64-bit components (default: both)\n"
    "  -nocheck              skip the checks of the paths and URLs\n"
    "  -nodetect             pass /ncd to the setup program (no encryption competitor\n"
    "                        detection)\n"
    "  -launcher vbscript|native\n"
    "                        what the package runs on the target: the setup script setup.vbs\n"
    "                        (default), or the native launcher TrevalinLauncher.exe, which\n"
    "                        needs no script host and ends with the installation's exit code\n"
    "  -nocache              compress the distribution afresh; neither reuse nor keep an\n"
    "                        archive in the archive cache ($XDG_CACHE_HOME/trevalin)\n"
    "  -cachesize <MiB>      the archive cache's size limit (default 4096); the oldest\n"
    "                        archives go first\n"
    "  -signcert <file>      sign Retarget.exe, the native launcher and the package with this\n"
    "                        PEM certificate (chain); the signed package is checked against it\n"
    "  -signkey <file>       the certificate's PEM key\n"
    "  -signpkcs12 <file>    or a PKCS#12 file with certificate and key (-signcert still names\n"
    "                        the certificate to check against)\n"
    "  -signpassfile <file>  a file whose first line is the key's pass phrase; without it the\n"
    "                        pass phrase comes from the environment variable\n"
    "                        TREVALIN_SIGN_PASSPHRASE, if set\n"
    "  -signtimestamp <url>  a timestamp server for the signatures\n"
    "                        A signed package appears at its path only once its signature\n"
    "                        and its archive check out.\n"
    "  -buildrecord <file>   write a JSON record of the finished package: name, size, SHA-256,\n"
    "                        the versions and hashes of what made it, the options (passwords\n"
    "                        only as \"set\"), the component folders, launcher, signed or not\n"
    "  SOURCE_DATE_EPOCH in the environment fixes the times of the package's files, of its\n"
    "  signatures and the salts of its password texts: equal runs give equal bytes.\n"
    "\n"
    "Options of the suite's setup program:\n"
    "  -mng yes|no           package for machines managed through QMX\n"
    "  -fwl                  include the client firewall\n"
    "  -xgrd                 include exploit prevention\n"
    "  -patch <url>          include the patch agent, with this management server URL\n"
    "                        (http or https, no path)\n"
    "  -updp <location>      primary update location: a UNC folder path (\\\\server\\share)\n"
    "                        or an http URL with a path\n"
    "  -user <name>          user name for the primary update location\n"
    "  -pwd <password>       password for the primary update location, in plain text\n"
    "                        (other users of this machine may see it; prefer -opwd)\n"
    "  -opwd <text>          the same password as obfuscated text (see trevalin-obfuscate)\n"
    "  -ouser <text>         not supported; ignored together with its value\n"
    "  -s                    silent installation (wins over -ni)\n"
    "  -ni                   non-interactive installation\n"
    "  -mngcfg <value>       passed on to the setup program with its value\n"
    "  -g <value>            passed on to the setup program with its value\n"
    "  -group <value>        passed on to the setup program with its value\n"
    "  -zap <value>          passed on to the setup program with its value\n"
    "  -login                passed on to the setup program\n"
    "  -rlogin               passed on to the setup program\n"
    "  Any other option beginning with - or / is passed on to the setup program, with the\n"
    "  token after it as its value unless that token begins with -. One whose name looks like\n"
    "  a password option (--pwd, /pwd, -password, -passwd) is refused, its value unused.\n"
    "\n"
    "  -check <package> [--json] [-cert <file>]\n"
    "                        read a package without running it and tell what it holds:\n"
    "                        module, configuration block, archive CRCs, launcher, setup\n"
    "                        options (passwords only as \"set\"), components, signature\n"
    "                        (checked against -cert); exit code 0 when sound, else 1\n"
    "  --help                this summary (given alone)\n"
    "  --version             the version (given alone)\n";

// Folds only the bytes A to Z and leaves every other byte as it is, so multibyte UTF-8 text passes
// through unchanged. For example "-CHECK" becomes "-check"; an accented capital stays as it was.
std::string LowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

// exitCode starts at 0. Later it is set only to kFailureExitCode or to the dialog's result, so a
// command-line run that throws nothing and builds the package exits 0.
CTrevalinApp::CTrevalinApp(std::ostream& errors) : errors(errors), exitCode(0) {}

// The settings record is created here so that its program folder is set before the parser reads
// the command line into it.
bool CTrevalinApp::InitInstance(const std::vector<std::string>& arguments,
                                const std::wstring& programFolder) {
  core::PackageSettings settings;
  settings.programFolder = programFolder;
  try {
    // Both modes read the whole command line, so the preliminary checks always log.
    cli::CommandLineParser parser(arguments, settings);
    // The parser sets commandLineMode when -cli appears anywhere among the arguments, so the mode
    // is known only after the whole line has been read.
    if (settings.commandLineMode) {
      RunCommandLine(parser, settings);
    } else {
      RunDialog(settings);
    }
  } catch (const cli::OptionError& error) {
    // A refused option value: its text names the option and holds no secret.
    errors << error.what() << std::endl;
    // ShowErrorBox follows the option's own line, so the error stream gets two lines: first the
    // reason, then the line naming the log file.
    ShowErrorBox();
  } catch (const platform::TextConversionError& error) {
    // A value that the charset cannot carry: the log says which character, never the value.
    core::CLogging::Instance() << platform::WideFromUtf8(error.what()) << "\n";
    ShowErrorBox();
  } catch (...) {
    // Whatever escaped, its text is not shown: the log holds the details.
    ShowErrorBox();
  }
  // The caller reads the outcome from ExitInstance, never from this value.
  return false;
}

void CTrevalinApp::RunCommandLine(cli::CommandLineParser& parser, core::PackageSettings& settings) {
  // Validate adds the command-line checks to the preliminary ones the constructor ran; either
  // failing leaves IsValid false. The throw lands in the catch-all handler, so its text is never
  // shown and the reasons are left to the log.
  parser.Validate(settings);
  if (!parser.IsValid()) throw std::runtime_error("One or more parameters are empty or not correct.");
  // The sink is made only now, so nothing of a failed check reaches standard output.
  cli::CommandLineOutput output;
  // The builder keeps a pointer to the sink, which lives until this function returns. The sink's
  // destructor then restores standard output and the earlier signal dispositions.
  pipeline::PackageBuilder builder(settings, &output);
  builder.Run();
  // An interrupted run fails in the step it interrupts (the archiver is stopped, the join
  // abandoned) and removes what it made; one interrupted after the package was complete has
  // built it and says so.
  if (!builder.Succeeded()) exitCode = kFailureExitCode;
}

void CTrevalinApp::RunDialog(core::PackageSettings& settings) {
  // The dialog mode decides the exit code itself. A test shows that when no display is available
  // it writes its own reason to the error stream and no failure line.
  exitCode = ui::RunDialogMode(settings, errors);
}

// The caption and the message come from the string table, and the log file's path is formatted
// into the message. When either text cannot be loaded, nothing is written.
void CTrevalinApp::ShowErrorBox() {
  std::wstring caption, message;
  if (!core::LoadText(core::kCaption, caption)) return;
  if (!core::LoadText(core::kBuildFailed, message)) return;
  message = core::FormatText(message, {core::CLogging::Instance().GetLogFilePath()});
  // Caption, colon and message go out as one line in the locale charset. The tests expect the
  // failure text with the log path in quotes.
  errors << platform::AnsiFromWide(caption + L": " + message) << std::endl;
  exitCode = kFailureExitCode;
}

// Only one argument that matches exactly, in lower case, counts. "--HELP", "-help" and "--help
// -cli" answer false and print nothing, leaving the arguments to the later handlers.
bool HandleInformationRequest(const std::vector<std::string>& arguments, std::ostream& out) {
  if (arguments.size() != 1) return false;
  if (arguments[0] == "--help") {
    out << kUsage;
  } else if (arguments[0] == "--version") {
    out << "trevalin " << TREVALIN_VERSION << "\n";
  } else {
    return false;
  }
  out.flush();
  return true;
}

int HandlePackageCheck(const std::vector<std::string>& arguments, const std::string& archiver,
                       std::ostream& out, std::ostream& err) {
  // Only a first argument of -check, in any case, selects this mode. -1 tells TrevalinMain to
  // carry on, for example for "-cli -check x".
  if (arguments.empty() || LowerAscii(arguments[0]) != "-check") return -1;
  std::string package, certificate;
  bool json = false;
  // One pass over the rest of the arguments. --json must match exactly. -cert, in any case, takes
  // the next token. The first non-empty token without a leading dash becomes the package. A second
  // such token, an empty token, a trailing -cert or any other dash token is a usage error with
  // exit code 1.
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    if (arguments[i] == "--json") {
      json = true;
    } else if (LowerAscii(arguments[i]) == "-cert" && i + 1 < arguments.size()) {
      certificate = arguments[++i];
    } else if (package.empty() && !arguments[i].empty() && arguments[i][0] != '-') {
      package = arguments[i];
    } else {
      err << "trevalin -check: unexpected argument \"" << arguments[i] << "\"\n"
          << "Usage: trevalin -check <package> [--json] [-cert <file>]" << std::endl;
      return 1;
    }
  }
  // A -check without a package, for example "-check --json", is a usage error too.
  if (package.empty()) {
    err << "Usage: trevalin -check <package> [--json] [-cert <file>]" << std::endl;
    return 1;
  }
  // When -cert was not given, an empty certificate path is passed on.
  const pipeline::PackageReport report = pipeline::CheckPackage(package, certificate, archiver);
  out << (json ? pipeline::ReportJson(report) : pipeline::ReportText(report));
  out.flush();
  // The report is printed in full either way; only its sound flag chooses between 0 and 1.
  return report.sound ? 0 : 1;
}

// The order matters. The locale is set before any text conversion. The log is first touched only
// after the early handlers have returned, because creating it recreates the log file.
int TrevalinMain(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  platform::UseUtf8InPlainLocale();
  // argv[0], the program name, is skipped when present; an argc of 0 gives an empty vector.
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  // The copy can carry a -pwd password in clear.
  const platform::WipedStrings wiped(arguments);
  // Asking for the usage or the version builds nothing and keeps the last run's log.
  if (HandleInformationRequest(arguments, std::cout)) return 0;
  // The archiver for -check is the 7za/7za path under the running program's own folder.
  const boost::filesystem::path programPath =
      boost::filesystem::path(platform::RunningProgramPath()).parent_path();
  // Checking a package builds nothing either and keeps the log.
  const int checked =
      HandlePackageCheck(arguments, (programPath / "7za" / "7za").string(), std::cout, std::cerr);
  // 0 and 1 are check results; -1 means the arguments asked for something other than a check.
  if (checked >= 0) return checked;

  core::CLogging::Instance();  // the log is recreated at every start, before anything else happens
  const std::wstring programFolder = platform::WideFromAnsi(programPath.string());
  CTrevalinApp app(std::cerr);
  app.InitInstance(arguments, programFolder);
  // InitInstance's answer is ignored; the process exit code comes from ExitInstance.
  return app.ExitInstance();
}

}  // namespace app
