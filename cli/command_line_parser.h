// Turns an option text (the program's command line, or the dialog's additional setup
// parameters) into settings: the packaging tool's own options, the setup program's options it
// knows, and unknown options passed on to the setup program. Every decision goes to the log.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "core/logging.h"
#include "core/package_settings.h"

namespace cli {

// An option value the parser refuses; its text says which option and what it accepts, and holds
// no secret, so it may be shown.
class OptionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Appends the tokens of text to tokens. Blanks and tabs separate tokens; a double quote is
// special only at the start of a token, where it runs to the next double quote (or the end).
void SplitArguments(const std::string& text, std::vector<std::string>& tokens);

// Applies every option of the narrow (locale charset) text to settings. Throws
// std::runtime_error for an -opwd value that is not valid obfuscated text and for an unknown
// option whose name looks like a password option (its value is then written nowhere), and
// OptionError for a -launcher value other than native or vbscript and a -cachesize value that
// is no number of MiB; otherwise never fails.
void ProcessArguments(const std::string& text, core::PackageSettings& settings,
                      core::CLogging& log);
// The same for options already split into tokens, as the program's argument vector arrives.
void ProcessArguments(std::vector<std::string> tokens, core::PackageSettings& settings,
                      core::CLogging& log);

class CommandLineParser {
 public:
  // arguments: the program's arguments after its name, in the locale charset. Parses them all
  // into settings and runs the preliminary checks; a failed check makes the parser invalid.
  CommandLineParser(const std::vector<std::string>& arguments, core::PackageSettings& settings,
                    core::CLogging& log = core::CLogging::Instance());

  // The command-line mode's checks; a failure makes the parser invalid.
  void Validate(core::PackageSettings& settings);
  bool IsValid() const { return valid; }

 private:
  core::CLogging& log;
  bool valid;
};

}  // namespace cli
