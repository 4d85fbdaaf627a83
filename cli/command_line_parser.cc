/*
 * Turns the program's arguments into a PackageSettings record. ProcessArguments lower-cases each
 * option and first looks it up in the settings' setup option table. Flags and value options from
 * the table either set dedicated fields or are passed on as setup options. Next come the packaging
 * tool's own options. Other tokens starting with a dash or slash go to the setup program, unless
 * they look like a password option, which ends the run with an error. The tokens are wiped when
 * the walk ends. CommandLineParser runs the walk and the preliminary checks in its constructor;
 * Validate adds the command-line checks, and either failing clears the validity flag.
 */
#include "cli/command_line_parser.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cwctype>
#include <stdexcept>

#include "core/input_validator.h"
#include "obfuscation/obscurity/obfuscation.h"
#include "platform/secure_memory.h"
#include "platform/text_encoding.h"

namespace cli {

namespace {

const char kDelimiters[] = " \t";
// The only characters an -opwd value may hold. Any other character is refused before the value is
// revealed.
const wchar_t kObfuscatedAlphabet[] =
    L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
// The dash before "opwd" is an en dash (U+2013) in both texts.
const char kInvalidPassword[] = "Option \u2013opwd is not a valid password.";
const char kPasswordAlphabet[] = "\u2013opwd may only contain a-z, A-Z, 0-9, +, /, or =";

// towlower follows the current locale, so option names match in any case.
std::wstring LowerCase(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return text;
}

// A mistyped password option (--pwd, /pwd, -password, -passwd) would otherwise be passed on
// with its value: the clear password in the log and in the setup script.
bool LooksLikePasswordOption(const std::wstring& option) {
  // Strips every leading -, / or en dash: "--password" gives "password", which contains "passw".
  // An option made only of dashes gives an empty name, which matches nothing.
  const std::wstring name = option.substr(std::min(option.find_first_not_of(L"-/\u2013"), option.size()));
  for (const wchar_t* part : {L"pwd", L"passw", L"passphrase", L"secret"}) {
    if (name.find(part) != std::wstring::npos) return true;
  }
  // These short names count only as whole names: "-pw" is refused, but "-pwr" is passed on.
  for (const wchar_t* whole : {L"pass", L"opass", L"pw", L"opw"}) {
    if (name == whole) return true;
  }
  return false;
}

// Reveals an -opwd value into the settings' primary password.
void RevealPassword(const std::string& token, core::PackageSettings& settings,
                    core::CLogging& log) {
  // An empty -opwd value clears the password instead of failing.
  if (token.empty()) {
    settings.primaryPassword = std::wstring();
    return;
  }
  try {
    const std::wstring value = platform::WideFromAnsi(token);
    if (value.find_first_not_of(kObfuscatedAlphabet) != std::wstring::npos) {
      // The runtime_error thrown here is itself caught just below, so the log gets the message a
      // second time and a fresh error with the same text leaves this function.
      log << kInvalidPassword << kPasswordAlphabet << "\n";
      throw std::runtime_error(kInvalidPassword);
    }
    std::wstring plain;
    Obscurity::Obfuscation obfuscation;
    obfuscation.Reveal(platform::AnsiFromWide(value), plain);
    settings.primaryPassword = plain;
    // The revealed copy is cleared once the settings hold the password.
    platform::SecureClear(plain);
  } catch (const std::exception&) {
    // The library's own errors (a container too short to hold its parts, a failed decryption)
    // are no std::runtime_error; each malformed text gets the one documented error.
    log << kInvalidPassword << "\n";
    throw std::runtime_error(kInvalidPassword);
  }
}

// A setup option that the table says is followed by a value.
void ApplyValueOption(const std::wstring& option, const std::string& token,
                      core::PackageSettings& settings, core::CLogging& log) {
  // -opwd is revealed from the raw token, and neither branch for a password writes the value to
  // the log.
  if (option == L"-opwd") {
    RevealPassword(token, settings, log);
    log << "Password option set" << "\n";
    return;
  }
  std::wstring value = platform::WideFromAnsi(token);
  if (option == L"-user") {
    settings.primaryUser = value;
    log << "User option set" << "\n";
  } else if (option == L"-pwd") {
    settings.primaryPassword = value;
    platform::SecureClear(value);
    log << "Password option set" << "\n";
  } else if (option == L"-ouser") {
    log << "Found -ouser, ignoring parameter" << "\n";
  } else if (option == L"-updp") {
    settings.primaryLocation = value;
    log << "Update path option set" << "\n";
  } else if (option == L"-patch") {
    settings.includePatch = true;
    settings.managementServerUrl = value;
    log << "Patch option set" << "\n";
  } else if (option == L"-mng") {
    const std::wstring answer = LowerCase(value);
    // Only yes, ye or y, in any case, mean managed. Any other value, the empty one included,
    // leaves the package unmanaged.
    settings.managed = answer == L"yes" || answer == L"ye" || answer == L"y";
    log << "QMX option found, package is" << (settings.managed ? "managed" : "unmanaged")
        << "\n";
  } else {
    // -mngcfg, -g, -group, -zap: passed on to the setup program.
    settings.AddSetupOption(option, value);
    log << "Found parameter: " << value << "\n";
  }
}

// A setup option that the table says stands alone.
void ApplyFlagOption(const std::wstring& option, core::PackageSettings& settings,
                     core::CLogging& log) {
  if (option == L"-fwl") {
    settings.includeFirewall = true;
    log << "FWL option set" << "\n";
  } else if (option == L"-xgrd") {
    settings.includeExploitPrevention = true;
    log << "Exploit Prevention option set" << "\n";
  } else if (option == L"-ni") {
    // -s and -ni exclude each other whichever comes first: -ni after -s is ignored, and -s after
    // -ni clears it. So "-ni -s" and "-s -ni" both end with silent only.
    if (settings.silent) {
      settings.nonInteractive = false;
      log << "Non-interactive option overridden by silent option, ignoring -ni" << "\n";
    } else {
      settings.nonInteractive = true;
      log << "Non-interactive option set" << "\n";
    }
  } else if (option == L"-s") {
    if (settings.nonInteractive) {
      settings.nonInteractive = false;
      log << "Non-interactive option overridden by silent option" << "\n";
    }
    settings.silent = true;
    log << "Silent option set" << "\n";
  } else {
    // -login, -rlogin: passed on without a value.
    settings.AddSetupOption(option, std::wstring());
  }
}

}  // namespace

// Splits on spaces and tabs. A token starting with a double quote runs to the next quote, and both
// quotes are dropped; an unclosed quote takes the rest of the text. For example `-dsfpath "/a b"
// -s` gives -dsfpath, /a b and -s. A quote inside an unquoted token is kept.
void SplitArguments(const std::string& text, std::vector<std::string>& tokens) {
  std::string::size_type position = text.find_first_not_of(kDelimiters);
  while (position != std::string::npos) {
    std::string::size_type end;
    if (text[position] == '"') {
      end = text.find('"', position + 1);
      if (end == std::string::npos) {
        tokens.push_back(text.substr(position + 1));
        return;
      }
      tokens.push_back(text.substr(position + 1, end - position - 1));
    } else {
      end = text.find_first_of(kDelimiters, position);
      if (end == std::string::npos) {
        tokens.push_back(text.substr(position));
        return;
      }
      tokens.push_back(text.substr(position, end - position));
    }
    position = text.find_first_not_of(kDelimiters, end + 1);
  }
}

namespace {

// The options that name a file or an address for signing or for the build record.
struct FileOption {
  const wchar_t* option;
  const wchar_t* what;
  // Points at the settings member that receives the value, so one branch below serves every entry
  // of the table.
  std::wstring core::PackageSettings::*field;
};
const FileOption kFileOptions[] = {
    {L"-signcert", L"Signing certificate", &core::PackageSettings::signCertificate},
    {L"-signkey", L"Signing key", &core::PackageSettings::signKey},
    {L"-signpkcs12", L"Signing PKCS#12 file", &core::PackageSettings::signPkcs12},
    {L"-signpassfile", L"Signing pass phrase file", &core::PackageSettings::signPassphraseFile},
    {L"-signtimestamp", L"Timestamp server", &core::PackageSettings::signTimestampUrl},
    {L"-buildrecord", L"Build record", &core::PackageSettings::buildRecordPath},
};

const FileOption* FindFileOption(const std::wstring& option) {
  for (const FileOption& entry : kFileOptions) {
    if (option == entry.option) return &entry;
  }
  return nullptr;
}

}  // namespace

void ProcessArguments(const std::string& text, core::PackageSettings& settings,
                      core::CLogging& log) {
  std::vector<std::string> tokens;
  SplitArguments(text, tokens);
  ProcessArguments(std::move(tokens), settings, log);
}

// Takes the tokens by value, so the copy being wiped is its own and the caller's vector is left
// alone.
void ProcessArguments(std::vector<std::string> tokens, core::PackageSettings& settings,
                      core::CLogging& log) {
  // Tokens can carry a plain-text password; they are wiped when the walk is over.
  const platform::WipedStrings wiped(tokens);
  log << "About to process argument list..." << "\n";

  for (std::size_t index = 0; index < tokens.size(); ++index) {
    // Only the option name is lower-cased; values are read from the raw tokens and keep their
    // case.
    const std::wstring option = LowerCase(platform::WideFromAnsi(tokens[index]));
    const bool hasNext = index + 1 < tokens.size();

    bool takesValue = false;
    // Table options are looked up before the tool's own. A value option at the end of the line,
    // with no token after it, leaves the settings unchanged.
    if (settings.FindSetupOption(option, takesValue)) {
      log << "Found argument: " << option << "\n";
      if (!takesValue) {
        ApplyFlagOption(option, settings, log);
      } else if (hasNext) {
        // The next token is taken as the value whatever it looks like, so "-user -s" sets the user
        // name to -s.
        ++index;
        ApplyValueOption(option, tokens[index], settings, log);
      }
      continue;
    }

    if (option == L"-cli") {
      settings.commandLineMode = true;
      log << "Command line interface mode set" << "\n";
    } else if (option == L"-dsfpath" || option == L"-sfxpath") {
      std::wstring value;
      // A trailing -dsfpath or -sfxpath sets an empty path here instead of failing; the checks
      // judge it later.
      if (hasNext) value = platform::WideFromAnsi(tokens[++index]);
      if (option == L"-dsfpath") {
        settings.sourceFolder = value;
        log << "Package source path set to: " << value << "\n";
      } else {
        settings.outputPath = value;
        log << "Destination folder path set to: " << value << "\n";
      }
    } else if (option == L"-vflonly") {
      settings.componentsInPackage = false;
      log << "VFL only option set" << "\n";
    } else if (option == L"-nocheck") {
      settings.skipChecks = true;
      log << "No check option set" << "\n";
    } else if (option == L"-nodetect") {
      // Passed on as /ncd without a value.
      settings.AddSetupOption(L"/ncd", std::wstring());
      log << "Encryption competitor detection option set" << "\n";
    } else if (option == L"-launcher") {
      // A missing value reads as empty and is refused like any other word.
      const std::wstring value =
          hasNext ? LowerCase(platform::WideFromAnsi(tokens[++index])) : std::wstring();
      if (value == L"native") {
        settings.launcher = core::LauncherKind::kNative;
      } else if (value == L"vbscript") {
        settings.launcher = core::LauncherKind::kVbscript;
      } else {
        const std::string message = "Option -launcher takes native or vbscript, not \"" +
                                    platform::AnsiFromWide(value) + "\"";
        log << message << "\n";
        throw OptionError(message);
      }
      log << "Launcher set to" << value << "\n";
    } else if (const FileOption* file = FindFileOption(option)) {
      // Without its value the option would sign with, or write, something the user did not mean.
      if (!hasNext) {
        const std::string message = "Option " + platform::AnsiFromWide(option) + " needs a value";
        log << message << "\n";
        throw OptionError(message);
      }
      const std::wstring value = platform::WideFromAnsi(tokens[++index]);
      settings.*(file->field) = value;
      log << file->what << "set to:" << value << "\n";
    } else if (option == L"-nocache") {
      settings.useArchiveCache = false;
      log << "Archive cache disabled" << "\n";
    } else if (option == L"-cachesize") {
      const std::string value = hasNext ? tokens[++index] : std::string();
      char* end = nullptr;
      errno = 0;
      // A leading minus is refused before strtoull, which would otherwise wrap it into a huge
      // number. The end pointer must reach the terminator and errno must stay 0, so "4096" passes,
      // while "4096MiB", an empty value or an overflowing number throws.
      const unsigned long long mebibytes =
          value.empty() || value[0] == '-' ? 0 : std::strtoull(value.c_str(), &end, 10);
      if (value.empty() || value[0] == '-' || end == nullptr || *end != '\0' || errno != 0) {
        const std::string message =
            "Option -cachesize takes the archive cache's size in MiB, not \"" + value + "\"";
        log << message << "\n";
        throw OptionError(message);
      }
      settings.archiveCacheLimitMiB = mebibytes;
      log << "Archive cache size set to" << platform::WideFromAnsi(value) << "MiB" << "\n";
    } else if (option == L"-arch") {
      if (hasNext) {
        const std::wstring value = LowerCase(platform::WideFromAnsi(tokens[++index]));
        // An unknown value, or none, changes nothing. "-arch 32bit -arch 64bit" clears both flags,
        // which the constructor then sets back to both.
        if (value == L"32bit") settings.include64Bit = false;
        if (value == L"64bit") settings.include32Bit = false;
      }
      log << "Architecture set" << "\n";
    } else if (!option.empty() && (option[0] == L'-' || option[0] == L'/') &&
               LooksLikePasswordOption(option)) {
      // Refused before its value is looked at: the value is written nowhere.
      const std::wstring message = L"Option " + option +
                                   L" looks like a password option but is none; use -pwd or "
                                   L"-opwd. Nothing was built.";
      log << message << "\n";
      throw std::runtime_error(platform::Utf8FromWide(message));
    } else if (!option.empty() && (option[0] == L'-' || option[0] == L'/')) {
      log << "Unknown argument " << option << " found. Using it anyway" << "\n";
      std::wstring value;
      if (hasNext) {
        const std::wstring next = platform::WideFromAnsi(tokens[index + 1]);
        if (next.empty() || next[0] != L'-') {
          value = next;
          ++index;
          log << "Found parameter: " << value << "\n";
        }
      }
      settings.AddSetupOption(option, value);
    }
    // Any other token is a stray value and is skipped.
  }
}

CommandLineParser::CommandLineParser(const std::vector<std::string>& arguments,
                                     core::PackageSettings& settings, core::CLogging& log)
    : log(log), valid(true) {
  ProcessArguments(arguments, settings, log);
  // Excluding both architectures would package nothing, so both are included again.
  if (!settings.include32Bit && !settings.include64Bit) {
    settings.include32Bit = true;
    settings.include64Bit = true;
  }
  // The preliminary checks run in both modes; a failure only clears valid, it throws nothing.
  if (!core::RunPreliminaryChecks(settings, log)) valid = false;
}

// Adds the command-line checks; once valid is false, it stays false.
void CommandLineParser::Validate(core::PackageSettings& settings) {
  if (!core::RunCommandLineChecks(settings, log)) valid = false;
}

}  // namespace cli
