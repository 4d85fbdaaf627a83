/*
 * Tests the option parser at three levels: SplitArguments' quoting rules, ProcessArguments
 * applying options to a default PackageSettings, and CommandLineParser's preliminary checks. Most
 * tests open a LogCapture, run the parser on a fresh settings record and compare both the
 * resulting fields and the captured log lines with expected ones. Expected settings come from a
 * default record changed by a per-case lambda, so each case states only what it changes. Every
 * expected log starts with kStart, the line ProcessArguments writes first. Refusals are checked
 * for their exact message, and password tests also check that the clear value reaches neither the
 * log nor the record.
 */
#include "cli/command_line_parser.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <stdexcept>

#include "obfuscation/obscurity/obfuscation.h"
#include "testkit/test_support.h"

namespace cli {

namespace {

using testkit::LogCapture;
using Lines = std::vector<std::string>;

// A log line as the log writes it: every item followed by one blank.
std::string Line(std::initializer_list<std::string> items) {
  // Each item gets one trailing blank, so an item that already ends in a blank yields two:
  // Line({"Found argument: ", "-s"}) is "Found argument:  -s ".
  std::string line;
  for (const auto& item : items) line += item + " ";
  return line;
}

// Every log expectation below is prefixed with this line before the case's own lines.
const std::string kStart = Line({"About to process argument list..."});

// A quote opens a quoted run only at the start of a token, and a backslash does not escape it. So
// "ab\"cd ef\"" splits at the blank into ab"cd and ef". The last case opens a run at the quote and
// closes it at the next quote, giving a\. The final quote of " b\"" is mid-token, so it gives b".
TEST(SplitArgumentsTest, QuotingAndTokens) {
  const struct {
    std::string text;
    Lines tokens;
  } cases[] = {
      {"", {}},
      {" \t  ", {}},
      {"a b\tc", {"a", "b", "c"}},
      {"  lead  and   trail  ", {"lead", "and", "trail"}},
      {"-dsfpath \"C:\\My Folder\\\" -s", {"-dsfpath", "C:\\My Folder\\", "-s"}},
      {"\"ab\"cd", {"ab", "cd"}},
      {"ab\"cd ef\"", {"ab\"cd", "ef\""}},
      {"\"\"", {""}},
      {"\"\" x", {"", "x"}},
      {"x \"unterminated\t rest ", {"x", "unterminated\t rest "}},
      {"\"a\\\" b\"", {"a\\", "b\""}},
  };
  // Each input is split into a fresh list, so tokens left over from one case cannot leak into the
  // next.
  for (const auto& c : cases) {
    Lines tokens;
    SplitArguments(c.text, tokens);
    // The input is bracketed in the failure message so that leading, trailing and blank-only
    // inputs stay visible.
    EXPECT_EQ(tokens, c.tokens) << "[" << c.text << "]";
  }
}

// SplitArguments never clears its output: tokens already in the list stay first, and new ones
// follow in input order.
TEST(SplitArgumentsTest, AppendsToTheList) {
  Lines tokens{"first"};
  SplitArguments("second third", tokens);
  EXPECT_EQ(tokens, (Lines{"first", "second", "third"}));
}

// One row of the ProcessArguments table. The name labels failures, text is the option text fed to
// the parser, and expect changes a default record into the one the parser should produce.
struct ParseCase {
  std::string name;
  std::string text;
  // Changes a default record into the expected one.
  std::function<void(core::PackageSettings&)> expect;
  // Only the case's own lines go here; the loop prepends kStart.
  Lines log;  // after "About to process argument list..."
};

// Compares only the fields listed here. outputIsFolder, includeNetx, the secondary location
// fields, the launcher and the cache fields are checked elsewhere or not at all. A field the
// parser starts to set must be added here to be caught by the table test.
void ExpectSameSettings(const core::PackageSettings& actual, const core::PackageSettings& expected,
                        const std::string& name) {
  EXPECT_EQ(actual.commandLineMode, expected.commandLineMode) << name;
  EXPECT_EQ(actual.skipChecks, expected.skipChecks) << name;
  EXPECT_EQ(actual.sourceFolder, expected.sourceFolder) << name;
  EXPECT_EQ(actual.outputPath, expected.outputPath) << name;
  EXPECT_EQ(actual.managed, expected.managed) << name;
  EXPECT_EQ(actual.includeFirewall, expected.includeFirewall) << name;
  EXPECT_EQ(actual.includePatch, expected.includePatch) << name;
  EXPECT_EQ(actual.managementServerUrl, expected.managementServerUrl) << name;
  EXPECT_EQ(actual.componentsInPackage, expected.componentsInPackage) << name;
  EXPECT_EQ(actual.include32Bit, expected.include32Bit) << name;
  EXPECT_EQ(actual.include64Bit, expected.include64Bit) << name;
  EXPECT_EQ(actual.includeExploitPrevention, expected.includeExploitPrevention) << name;
  EXPECT_EQ(actual.primaryLocation, expected.primaryLocation) << name;
  EXPECT_EQ(actual.primaryUser, expected.primaryUser) << name;
  EXPECT_EQ(actual.primaryPassword, expected.primaryPassword) << name;
  EXPECT_EQ(actual.silent, expected.silent) << name;
  EXPECT_EQ(actual.nonInteractive, expected.nonInteractive) << name;
  EXPECT_EQ(actual.extraSetupOptions, expected.extraSetupOptions) << name;
}

// Each row runs the text overload on a default record. It then checks every compared field and the
// full log, so an extra or missing log line fails the row just as a wrong setting does.
TEST(ProcessArgumentsTest, AppliesOptionsAndLogsEachDecision) {
  const ParseCase cases[] = {
      {"empty text", "", [](core::PackageSettings&) {}, {}},
      {"quoted source path in upper case",
       "-DSFPATH \"/data/My Dist\\\"",
       [](core::PackageSettings& s) { s.sourceFolder = L"/data/My Dist\\"; },
       {Line({"Package source path set to: ", "/data/My Dist\\"})}},
      {"own options",
       "-cli -sfxpath /out/pkg.exe -vflonly -nocheck -nodetect",
       [](core::PackageSettings& s) {
         // -nodetect sets no field of its own: it is turned into the setup option /ncd with an
         // empty value.
         s.commandLineMode = true;
         s.outputPath = L"/out/pkg.exe";
         s.componentsInPackage = false;
         s.skipChecks = true;
         s.extraSetupOptions[L"/ncd"] = L"";
       },
       {Line({"Command line interface mode set"}),
        Line({"Destination folder path set to: ", "/out/pkg.exe"}), Line({"VFL only option set"}),
        Line({"No check option set"}), Line({"Encryption competitor detection option set"})}},
      {"trailing -sfxpath empties the path",
       "-sfxpath",
       [](core::PackageSettings&) {},
       {Line({"Destination folder path set to: ", ""})}},
      {"value options",
       "-user Admin -pwd S3cret -updp http://h/u -patch http://qmx:8080/ -ouser dropped",
       [](core::PackageSettings& s) {
         // -patch both switches includePatch on and stores its value as managementServerUrl.
         // -ouser is logged and dropped, so its value appears nowhere.
         s.primaryUser = L"Admin";
         s.primaryPassword = L"S3cret";
         s.primaryLocation = L"http://h/u";
         s.includePatch = true;
         s.managementServerUrl = L"http://qmx:8080/";
       },
       {Line({"Found argument: ", "-user"}), Line({"User option set"}),
        Line({"Found argument: ", "-pwd"}), Line({"Password option set"}),
        Line({"Found argument: ", "-updp"}), Line({"Update path option set"}),
        Line({"Found argument: ", "-patch"}), Line({"Patch option set"}),
        Line({"Found argument: ", "-ouser"}), Line({"Found -ouser, ignoring parameter"})}},
      {"flag options and passed-on options",
       "-FWL -xgrd -login -rlogin -mngcfg cfg.xml -zap R -group \"Sales Team\"",
       [](core::PackageSettings& s) {
         // Option names are lowered before use: -FWL is logged as -fwl. Unknown options like
         // -mngcfg, -zap and -group go to extraSetupOptions with the following plain token as
         // value, and the quoted "Sales Team" stays whole.
         s.includeFirewall = true;
         s.includeExploitPrevention = true;
         s.extraSetupOptions = {{L"-login", L""}, {L"-rlogin", L""}, {L"-mngcfg", L"cfg.xml"},
                                {L"-zap", L"R"}, {L"-group", L"Sales Team"}};
       },
       {Line({"Found argument: ", "-fwl"}), Line({"FWL option set"}),
        Line({"Found argument: ", "-xgrd"}), Line({"Exploit Prevention option set"}),
        Line({"Found argument: ", "-login"}), Line({"Found argument: ", "-rlogin"}),
        Line({"Found argument: ", "-mngcfg"}), Line({"Found parameter: ", "cfg.xml"}),
        Line({"Found argument: ", "-zap"}), Line({"Found parameter: ", "R"}),
        Line({"Found argument: ", "-group"}), Line({"Found parameter: ", "Sales Team"})}},
      {"-s then -ni",
       "-s -ni",
       [](core::PackageSettings& s) { s.silent = true; },
       {Line({"Found argument: ", "-s"}), Line({"Silent option set"}),
        Line({"Found argument: ", "-ni"}),
        Line({"Non-interactive option overridden by silent option, ignoring -ni"})}},
      {"-ni then -s",
       "-ni -s",
       [](core::PackageSettings& s) { s.silent = true; },
       {Line({"Found argument: ", "-ni"}), Line({"Non-interactive option set"}),
        Line({"Found argument: ", "-s"}),
        Line({"Non-interactive option overridden by silent option"}), Line({"Silent option set"})}},
      {"-ni alone", "-ni", [](core::PackageSettings& s) { s.nonInteractive = true; },
       {Line({"Found argument: ", "-ni"}), Line({"Non-interactive option set"})}},
      {"-arch twice clears both here",
       "-arch 32BIT -arch 64bit",
       [](core::PackageSettings& s) {
         // ProcessArguments alone leaves both architectures off after two -arch options.
         // CommandLineParser then turns both back on, as RestoresBothArchitectures shows.
         s.include32Bit = false;
         s.include64Bit = false;
       },
       {Line({"Architecture set"}), Line({"Architecture set"})}},
      {"-arch with another value or none",
       "-arch both -arch",
       [](core::PackageSettings&) {},
       {Line({"Architecture set"}), Line({"Architecture set"})}},
      {"-mng yes in upper case", "-mng YES", [](core::PackageSettings& s) { s.managed = true; },
       {Line({"Found argument: ", "-mng"}), Line({"QMX option found, package is", "managed"})}},
      {"-mng y", "-mng y", [](core::PackageSettings& s) { s.managed = true; },
       {Line({"Found argument: ", "-mng"}), Line({"QMX option found, package is", "managed"})}},
      {"-mng no", "-mng ye -mng no", [](core::PackageSettings&) {},
       {Line({"Found argument: ", "-mng"}), Line({"QMX option found, package is", "managed"}),
        Line({"Found argument: ", "-mng"}), Line({"QMX option found, package is", "unmanaged"})}},
      {"-mng true", "-mng true", [](core::PackageSettings&) {},
       {Line({"Found argument: ", "-mng"}), Line({"QMX option found, package is", "unmanaged"})}},
      {"unknown option with a plain word", "-Colour Blue",
       [](core::PackageSettings& s) { s.extraSetupOptions[L"-colour"] = L"Blue"; },
       {Line({"Unknown argument ", "-colour", " found. Using it anyway"}),
        Line({"Found parameter: ", "Blue"})}},
      {"unknown option followed by -s", "-quiet -s",
       [](core::PackageSettings& s) {
         s.extraSetupOptions[L"-quiet"] = L"";
         s.silent = true;
       },
       {Line({"Unknown argument ", "-quiet", " found. Using it anyway"}),
        Line({"Found argument: ", "-s"}), Line({"Silent option set"})}},
      {"slash option takes a slash value", "/log /verbose",
       [](core::PackageSettings& s) { s.extraSetupOptions[L"/log"] = L"/verbose"; },
       {Line({"Unknown argument ", "/log", " found. Using it anyway"}),
        Line({"Found parameter: ", "/verbose"})}},
      {"unknown option last", "-x",
       [](core::PackageSettings& s) { s.extraSetupOptions[L"-x"] = L""; },
       {Line({"Unknown argument ", "-x", " found. Using it anyway"})}},
      {"first value of -g wins", "-g one -g two",
       [](core::PackageSettings& s) { s.extraSetupOptions[L"-g"] = L"one"; },
       {Line({"Found argument: ", "-g"}), Line({"Found parameter: ", "one"}),
        Line({"Found argument: ", "-g"}), Line({"Found parameter: ", "two"})}},
      {"-user as the last token", "-user", [](core::PackageSettings&) {},
       {Line({"Found argument: ", "-user"})}},
      {"a value option takes the next token whatever it is", "-dsfpath -cli",
       [](core::PackageSettings& s) { s.sourceFolder = L"-cli"; },
       {Line({"Package source path set to: ", "-cli"})}},
      {"stray values are skipped silently", "stray -s another",
       [](core::PackageSettings& s) { s.silent = true; },
       {Line({"Found argument: ", "-s"}), Line({"Silent option set"})}},
      {"empty -opwd empties the password", "-pwd plain -opwd \"\"", [](core::PackageSettings&) {},
       {Line({"Found argument: ", "-pwd"}), Line({"Password option set"}),
        Line({"Found argument: ", "-opwd"}), Line({"Password option set"})}},
  };
  // The LogCapture is created inside the loop so each case sees only its own log lines.
  for (const auto& c : cases) {
    const LogCapture log;
    // Both records start from defaults; only expected is changed, by the case's lambda.
    core::PackageSettings settings, expected;
    c.expect(expected);
    // This uses the text overload, so quoting and splitting are part of what each row checks.
    ProcessArguments(c.text, settings, core::CLogging::Instance());
    ExpectSameSettings(settings, expected, c.name);
    // kStart heads every expected log, followed by the case's own lines in order.
    Lines lines{kStart};
    lines.insert(lines.end(), c.log.begin(), c.log.end());
    EXPECT_EQ(log.Lines(), lines) << c.name;
  }
}

TEST(ProcessArgumentsTest, ObfuscatedPasswordIsRevealed) {
  std::string obfuscated;
  // Obscure fills the narrow string that -opwd expects as its value.
  Obscurity::Obfuscation().Obscure(std::wstring(L"Pa55 w\u00f6rd"), obfuscated);
  const LogCapture log;
  core::PackageSettings settings;
  ProcessArguments(Lines{"-opwd", obfuscated}, settings, core::CLogging::Instance());
  EXPECT_EQ(settings.primaryPassword, L"Pa55 w\u00f6rd");
  EXPECT_EQ(log.Lines(), (Lines{kStart, Line({"Found argument: ", "-opwd"}),
                                Line({"Password option set"})}));
  // The log holds only the option name and the "set" line, never any part of the clear password.
  EXPECT_EQ(log.Text().find("Pa55"), std::string::npos);
}

// Applies the tokens to settings; when refusedWith is not empty they must be refused with that
// message, in the OptionError and in the log, else accepted.
void ExpectAppliedOrRefused(const Lines& tokens, core::PackageSettings& settings,
                            const std::string& refusedWith, const std::string& name) {
  // Outcomes: no throw passes only if refusedWith is empty. An OptionError passes only if its text
  // equals refusedWith and the log holds the same text as a line item. Any other exception escapes
  // to gtest.
  const LogCapture log;
  try {
    ProcessArguments(tokens, settings, core::CLogging::Instance());
    EXPECT_TRUE(refusedWith.empty()) << name << ": no error";
  } catch (const OptionError& error) {
    EXPECT_EQ(error.what(), refusedWith) << name;
    EXPECT_TRUE(log.Has(refusedWith + " ")) << name;
  }
}

// Default is vbscript. The option name and its value are matched in any case, and the last
// accepted value wins. A refused value leaves the earlier choice in place, so native followed by
// nativ stays native. A trailing -launcher with no value is refused with an empty quoted value.
TEST(ProcessArgumentsTest, LauncherChoiceAndItsRefusal) {
  const struct {
    Lines tokens;
    core::LauncherKind launcher;
    std::string refused;  // empty when accepted
  } cases[] = {
      {{}, core::LauncherKind::kVbscript, ""},
      {{"-launcher", "native"}, core::LauncherKind::kNative, ""},
      {{"-LAUNCHER", "Native"}, core::LauncherKind::kNative, ""},
      {{"-launcher", "native", "-launcher", "vbscript"}, core::LauncherKind::kVbscript, ""},
      {{"-launcher", "exe"}, core::LauncherKind::kVbscript, "\"exe\""},
      {{"-launcher", "native", "-launcher", "nativ"}, core::LauncherKind::kNative, "\"nativ\""},
      {{"-launcher"}, core::LauncherKind::kVbscript, "\"\""},
  };
  for (const auto& c : cases) {
    // The last token names the case in failures; "none" labels the empty argument list.
    const std::string name = c.tokens.empty() ? "none" : c.tokens.back();
    core::PackageSettings settings;
    ExpectAppliedOrRefused(
        c.tokens, settings,
        c.refused.empty() ? "" : "Option -launcher takes native or vbscript, not " + c.refused,
        name);
    // The launcher is checked even after a refusal, showing that the parser does not reset it when
    // it throws.
    EXPECT_EQ(settings.launcher, c.launcher) << name;
    // The launcher choice is the packaging tool's: nothing goes on to the setup program.
    EXPECT_TRUE(settings.extraSetupOptions.empty()) << name;
  }
  // On acceptance exactly one line is logged, with the value in lower case: "Launcher set to
  // native ".
  const LogCapture log;
  core::PackageSettings settings;
  ProcessArguments("-launcher native", settings, core::CLogging::Instance());
  EXPECT_EQ(log.Lines(), (Lines{kStart, Line({"Launcher set to", "native"})}));
}

// Defaults are cache on with a 4096 MiB limit. -nocache only turns the cache off and keeps the
// limit. Zero is a valid size. A negative value, a unit suffix, a value too large for the limit's
// type and a missing value are each refused, and every refusal leaves the limit at 4096.
TEST(ProcessArgumentsTest, ArchiveCacheOptionsAndTheirRefusal) {
  const struct {
    Lines tokens;
    bool useCache;
    unsigned long long limitMiB;
    std::string refused;  // empty when accepted
  } cases[] = {
      {{}, true, 4096, ""},
      {{"-nocache"}, false, 4096, ""},
      {{"-NOCACHE", "-cachesize", "100"}, false, 100, ""},
      {{"-cachesize", "0"}, true, 0, ""},
      {{"-cachesize", "-5"}, true, 4096, "\"-5\""},
      {{"-cachesize", "12GB"}, true, 4096, "\"12GB\""},
      {{"-cachesize", "99999999999999999999999"}, true, 4096, "\"99999999999999999999999\""},
      {{"-cachesize"}, true, 4096, "\"\""},
  };
  // Each row gets a fresh record, so the 4096 default seen after a refusal was not left over from
  // an earlier row.
  for (const auto& c : cases) {
    const std::string name = c.tokens.empty() ? "none" : c.tokens.back();
    core::PackageSettings settings;
    ExpectAppliedOrRefused(
        c.tokens, settings,
        c.refused.empty() ? ""
                          : "Option -cachesize takes the archive cache's size in MiB, not " +
                                c.refused,
        name);
    EXPECT_EQ(settings.useArchiveCache, c.useCache) << name;
    EXPECT_EQ(settings.archiveCacheLimitMiB, c.limitMiB) << name;
    // The cache is the packaging tool's: nothing goes on to the setup program.
    EXPECT_TRUE(settings.extraSetupOptions.empty()) << name;
  }
}

// A value outside the alphabet logs two items and then the bare invalid line. A value inside the
// alphabet that cannot be revealed logs only the invalid line. In both cases a plain
// std::runtime_error with exactly the invalid text is thrown, not an OptionError.
TEST(ProcessArgumentsTest, InvalidObfuscatedPasswordThrows) {
  // The dash of both texts is an en dash, U+2013, which the UTF-8 log holds as E2 80 93.
  const std::string invalid = "Option \xE2\x80\x93opwd is not a valid password.";
  // The parser logs this second item only when the value holds a character outside the allowed
  // alphabet.
  const std::string alphabet = "\xE2\x80\x93opwd may only contain a-z, A-Z, 0-9, +, /, or =";
  const struct {
    std::string name;
    Lines tokens;
    Lines log;
  } cases[] = {
      {"blank inside the value", {"-opwd", "abc def="},
       {Line({"Found argument: ", "-opwd"}), Line({invalid, alphabet}), Line({invalid})}},
      {"character outside the alphabet", {"-s", "-opwd", "abc-def="},
       {Line({"Found argument: ", "-s"}), Line({"Silent option set"}),
        Line({"Found argument: ", "-opwd"}), Line({invalid, alphabet}), Line({invalid})}},
      {"base64 that reveals nothing", {"-opwd", "QUJDRA=="},
       {Line({"Found argument: ", "-opwd"}), Line({invalid})}},
  };
  // Each case gets its own capture and record, and a missing exception is reported as a failure.
  for (const auto& c : cases) {
    const LogCapture log;
    core::PackageSettings settings;
    try {
      ProcessArguments(c.tokens, settings, core::CLogging::Instance());
      ADD_FAILURE() << c.name << ": no error";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()), invalid) << c.name;
    }
    // A refused -opwd leaves primaryPassword untouched, empty here since it starts from defaults.
    EXPECT_TRUE(settings.primaryPassword.empty()) << c.name;
    Lines lines{kStart};
    lines.insert(lines.end(), c.log.begin(), c.log.end());
    EXPECT_EQ(log.Lines(), lines) << c.name;
  }
}

// A mistyped password option would pass the clear password on to the log and the setup script:
// it is refused naming the option only, and its value is written nowhere.
TEST(ProcessArgumentsTest, MistypedPasswordOptionIsRefusedWithoutItsValue) {
  // Every option is tried both as tokens and inside a text, between -s and -g x. This shows the
  // refusal does not depend on where the option sits.
  const std::string secret = "S3cr3tValue";
  for (const std::string option :
       {"--pwd", "/pwd", "-password", "-passwd", "-PassWord", "/OPWD", "--opwd", "-pw", "/pass"}) {
    for (bool asText : {false, true}) {
      SCOPED_TRACE(option + (asText ? " in a text" : " as tokens"));
      // The error and the log name the option in lower case. The cast to unsigned char keeps
      // tolower defined for bytes above 127.
      std::string lowered = option;
      for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      const LogCapture log;
      core::PackageSettings settings;
      try {
        if (asText) {
          ProcessArguments("-s " + option + " " + secret + " -g x", settings,
                           core::CLogging::Instance());
        } else {
          ProcessArguments(Lines{"-s", option, secret, "-g", "x"}, settings,
                           core::CLogging::Instance());
        }
        ADD_FAILURE() << "no error";
      } catch (const std::runtime_error& error) {
        const std::string text = error.what();
        // The message must name the option followed by a blank and must not contain the value that
        // followed it.
        EXPECT_NE(text.find("Option " + lowered + " "), std::string::npos);
        EXPECT_EQ(text.find(secret), std::string::npos);
      }
      EXPECT_EQ(log.Text().find(secret), std::string::npos);
      // The refusal is the last line logged: nothing after the mistyped option, including -g x,
      // reaches the log.
      EXPECT_EQ(log.Lines().back(), Line({"Option " + lowered +
                                          " looks like a password option but is none; use -pwd "
                                          "or -opwd. Nothing was built."}));
      // Whatever options were passed on before the throw, none carries any part of the secret.
      for (const auto& [name, value] : settings.extraSetupOptions) {
        EXPECT_EQ(value.find(L"S3cr3t"), std::wstring::npos) << name.size();
      }
    }
  }
  // Options that merely begin like one are passed on as before.
  const LogCapture log;
  core::PackageSettings settings;
  // -passive starts like -pass but is not refused: it is passed on with its value like any unknown
  // option.
  ProcessArguments(Lines{"-passive", "yes"}, settings, core::CLogging::Instance());
  EXPECT_EQ(settings.extraSetupOptions.at(L"-passive"), L"yes");
}

// Whatever is wrong inside a text of the right alphabet (too short for its parts, cut off),
// the parser answers with its one documented error.
TEST(ProcessArgumentsTest, EveryMalformedObfuscatedTextGivesTheInvalidPasswordError) {
  // The same text as the invalid-password error in the previous test; every malformed value must
  // produce exactly this message.
  const std::string invalid = "Option \xE2\x80\x93opwd is not a valid password.";
  std::string valid;
  Obscurity::Obfuscation().Obscure(std::wstring(L"secret"), valid);
  std::string packed;
  // Line breaks are dropped from the obscured text, so the cut-off variants below are still one
  // token within the allowed alphabet.
  for (char c : valid) {
    if (c != '\n' && c != '\r') packed += c;
  }
  // All values use only alphabet characters. They are short, padding-only, of constant characters,
  // or a real obscured text cut to 8 characters, cut in half, or missing its first four.
  const std::string texts[] = {"QQ==", "QUI=", "QUJD", "AAAA", "AAAAAAAAAAAAAAAAAAAAAAAA",
                               "////////////////////////////////////////////////////////////",
                               packed.substr(0, 8), packed.substr(0, packed.size() / 2),
                               packed.substr(4), "====", "A"};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const LogCapture log;
    core::PackageSettings settings;
    try {
      ProcessArguments(Lines{"-opwd", text}, settings, core::CLogging::Instance());
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()), invalid);
    } catch (...) {
      ADD_FAILURE() << "an error that is not the parser's";
    }
    // The invalid line is the last one logged, and the password stays empty.
    EXPECT_EQ(log.Lines().back(), Line({invalid}));
    EXPECT_TRUE(settings.primaryPassword.empty());
  }
}

// Gives each test its own scratch folder for the source distribution and the output folder.
class CommandLineParserTest : public ::testing::Test {
 protected:
  testkit::ScratchFolder scratch;
};

// Both -arch options together would leave both architectures off. The constructor turns both back
// on. It then runs the checks, which fail on the empty source and output paths and log one line
// for each.
TEST_F(CommandLineParserTest, RestoresBothArchitecturesAndRunsThePreliminaryChecks) {
  const LogCapture log;
  core::PackageSettings settings;
  const CommandLineParser parser({"-arch", "32bit", "-arch", "64bit"}, settings);
  EXPECT_TRUE(settings.include32Bit);
  EXPECT_TRUE(settings.include64Bit);
  EXPECT_FALSE(parser.IsValid());
  EXPECT_EQ(log.Lines(), (Lines{kStart, Line({"Architecture set"}), Line({"Architecture set"}),
                                Line({"Source path: ", "", " does not exist"}),
                                Line({"Destination path: ", "", " is zero length"})}));
}

// With a real distribution as source and an existing output folder, the checks pass and
// outputIsFolder is set. Setting primaryLocation to this URL afterwards makes Validate fail and
// leaves the parser invalid.
TEST_F(CommandLineParserTest, ValidArgumentsKeepTheParserValid) {
  testkit::Distribution distribution(scratch.path());
  const std::string output = (scratch.path() / "out").string();
  boost::filesystem::create_directories(output);
  core::PackageSettings settings;
  CommandLineParser parser({"-cli", "-dsfpath", distribution.source.string(), "-sfxpath", output},
                           settings);
  EXPECT_TRUE(parser.IsValid());
  EXPECT_TRUE(settings.commandLineMode);
  EXPECT_TRUE(settings.outputIsFolder);
  parser.Validate(settings);
  EXPECT_TRUE(parser.IsValid());

  settings.primaryLocation = L"https://updates.example.com/varnex";
  parser.Validate(settings);
  EXPECT_FALSE(parser.IsValid());
}

// The constructor takes tokens as they are and does not split them again. Blanks stay inside a
// token, and quotes, even a token's leading one, are kept as ordinary characters.
TEST_F(CommandLineParserTest, ArgumentsWithBlanksStayWhole) {
  core::PackageSettings settings;
  const CommandLineParser parser({"-nocheck", "-dsfpath", "/a folder/with \"quotes\"", "-user",
                                  "\"Quoted User\""},
                                 settings);
  EXPECT_TRUE(parser.IsValid());
  EXPECT_EQ(settings.sourceFolder, L"/a folder/with \"quotes\"");
  EXPECT_EQ(settings.primaryUser, L"\"Quoted User\"");
}

}  // namespace

}  // namespace cli
