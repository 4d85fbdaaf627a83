#include "pipeline/setup_script_writer.h"

#include <clocale>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "obfuscation/obscurity/obfuscation.h"
#include "platform/text_encoding.h"
#include "testkit/environment_override.h"
#include "testkit/test_support.h"
#include "platform/windows_command_line.h"
#include "testkit/windows_command_line.h"

namespace pipeline {

namespace {

namespace fs = boost::filesystem;
using testkit::LogCapture;
using testkit::ReadBytes;
using testkit::ScratchFolder;

// The opening every script starts with, written with LF ends. The script copies its own folder
// into trevalin_temp in the temporary folder and uses trevalin.tmp there as a marker: when the
// marker already exists the script quits at once, else it creates it, after deleting and
// recreating a folder left without a marker. The script's own arguments are each wrapped in quotes
// and joined with blanks in scriptArgs; when that text has even length and its left half plus a
// quote equals a quote plus its right half, scriptArgs becomes the left half plus the quote.
const std::string kBeginning =
    "Dim oArgs, oFSO, scriptArgs\n"
    "Set oArgs = WScript.Arguments\n"
    "Set oFSO = CreateObject(\"Scripting.FileSystemObject\")\n"
    "\n"
    "sSrcFolder = oFSO.GetParentFolderName(WScript.ScriptFullName)\n"
    "sDstFolder = oFSO.GetSpecialFolder(2) + \"\\trevalin_temp\"\n"
    "\n"
    "If Not oFSO.FolderExists(sDstFolder) Then\n"
    "  Set oTempFolder = oFSO.CreateFolder(sDstFolder)\n"
    "  Set oTempFolder = Nothing\n"
    "Else\n"
    "  If Not oFSO.FileExists (sDstFolder + \"\\trevalin.tmp\") Then\n"
    "    oFSO.DeleteFolder(sDstFolder)\n"
    "    Set oTempFolder = oFSO.CreateFolder(sDstFolder)\n"
    "\t   Set oTempFolder = Nothing\n"
    "  End If\n"
    "End If\n"
    "\n"
    "If oFSO.FileExists (sDstFolder + \"\\trevalin.tmp\") Then\n"
    "  WSCript.Quit(0)\n"
    "Else\n"
    "  Set oTempFile = oFSO.CreateTextFile(sDstFolder + \"\\trevalin.tmp\")\n"
    "  oTempFile.WriteLine(\"trevalin_temp\")\n"
    "  oTempFile.Close\n"
    "End If\n"
    "\n"
    "oFSO.CopyFolder sSrcFolder , sDstFolder\n"
    "\n"
    "For Each listArg In oArgs\n"
    "  scriptArgs = scriptArgs + Chr(32) + Chr(34) + listArg + Chr(34)\n"
    "Next\n"
    "scriptArgs = LTrim (scriptArgs)\n"
    "If ( (Len(scriptArgs) Mod 2) = 0) Then\n"
    "  ArgMiddle = Len(scriptArgs) \\ 2\n"
    "  ArgLeft = Left(scriptArgs, ArgMiddle) + Chr(34)\n"
    "  ArgRight = Chr(34) + Right(scriptArgs, ArgMiddle)\n"
    "  If (ArgLeft = ArgRight) Then\n"
    "    scriptArgs = ArgLeft\n"
    "  End If\n"
    "End If\n"
    "\n"
    "Set wshShell = WScript.CreateObject (\"WSCript.shell\")\n";

// The closing after the last run line: its leading line feed ends that line, and it deletes the
// marker file, so the marker check does not stop a later run of the script.
const std::string kEnd = R"vbs(
sDstFolder = oFSO.GetSpecialFolder(2) + "\trevalin_temp"
oFSO.DeleteFile sDstFolder + "\trevalin.tmp"

)vbs";

// Expected texts are written with LF only; this puts a CR before each LF to match the file, so
// "a\nb" becomes "a\r\nb".
std::string CrLf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

bool IsBase64(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/' || c == '=';
}

// Compares a script with its expected text, in which "{PWD:plain}" stands for the obfuscated
// text of plain: every obscuring draws a new salt, so the text there is revealed and compared.
::testing::AssertionResult ScriptMatches(const std::string& expected, const std::string& actual) {
  std::size_t e = 0;
  std::size_t a = 0;
  while (e < expected.size()) {
    const std::size_t mark = expected.find("{PWD:", e);
    // The fixed text runs up to the next placeholder, or to the end when none is left.
    const std::string fixed = expected.substr(e, mark == std::string::npos ? std::string::npos : mark - e);
    if (actual.compare(a, fixed.size(), fixed) != 0) {
      // On a mismatch this counts the bytes that still agree, so the message points at the first
      // differing byte and shows up to 200 bytes of each side from there.
      std::size_t i = 0;
      while (i < fixed.size() && a + i < actual.size() && fixed[i] == actual[a + i]) ++i;
      return ::testing::AssertionFailure() << "differs at byte " << a + i << "\nexpected: "
                                           << fixed.substr(i, 200) << "\nactual:   " << actual.substr(a + i, 200);
    }
    a += fixed.size();
    if (mark == std::string::npos) break;
    // The plain password lies between the five characters of "{PWD:" and the next '}': "{PWD:p@ss
    // w0rd}" gives "p@ss w0rd".
    const std::size_t close = expected.find('}', mark);
    const std::string plain = expected.substr(mark + 5, close - mark - 5);
    const std::size_t start = a;
    while (a < actual.size() && IsBase64(actual[a])) ++a;
    std::wstring revealed;
    Obscurity::Obfuscation obfuscation;
    obfuscation.Reveal(actual.substr(start, a - start), revealed);
    // plain is widened byte by byte, which keeps its characters only because the passwords used
    // here are ASCII.
    if (revealed != std::wstring(plain.begin(), plain.end())) {
      return ::testing::AssertionFailure() << "password at byte " << start << " does not reveal as " << plain;
    }
    e = close + 1;
  }
  // Text left in the actual script once the expected text is used up is a failure too, so a script
  // with extra lines does not pass.
  if (a != actual.size()) return ::testing::AssertionFailure() << "extra text: " << actual.substr(a);
  return ::testing::AssertionSuccess();
}

// Returns the file's raw bytes, not decoded text, so tests see the line ends and any byte-order
// mark; a failed write is recorded by EXPECT_TRUE but the read still happens.
std::string WriteAndRead(const core::PackageSettings& settings, const ScratchFolder& folder) {
  SetupScriptWriter writer(settings);
  EXPECT_TRUE(writer.WriteScript(folder.wide()));
  return ReadBytes(folder.path() / "setup.vbs");
}

// A managed package gets one run line with -s for silent and -mng yes, and nothing about
// Retarget.exe: no sleep, no Retarget run and no deletion, though a primary location and its
// credentials are set.
TEST(SetupScriptWriterTest, ManagedPackageRunsOnlyTheSetupProgram) {
  ScratchFolder folder;
  core::PackageSettings settings;
  settings.managed = true;
  settings.silent = true;
  settings.primaryLocation = L"\\\\srv\\updates";
  settings.primaryUser = L"admin";
  settings.primaryPassword = L"secret";
  const std::string expected =
      kBeginning +
      "wshShell.run sDstFolder + \"\\ZODEZODI\\setup.exe -zap R -s -mng yes\" + Chr(32) + "
      "scriptArgs,, true" +
      kEnd;
  EXPECT_TRUE(ScriptMatches(CrLf(expected), WriteAndRead(settings, folder)));
}

TEST(SetupScriptWriterTest, UnmanagedPackageWithComponentsRunsRetargetForBothLocations) {
  ScratchFolder folder;
  core::PackageSettings settings;
  settings.nonInteractive = true;
  settings.includeFirewall = true;
  settings.includePatch = true;
  settings.managementServerUrl = L"https://qmx.example.com:8443/";
  settings.includeExploitPrevention = true;
  settings.primaryLocation = L"\\\\srv\\updates\\";
  settings.primaryUser = L"admin";
  settings.primaryPassword = L"Pr1mary!";
  settings.useSecondaryLocation = true;
  settings.secondaryLocation = L"http://mirror.example.com:8080/";
  // Given out of order: the script lists them by key; "group" has no leading dash and is left out.
  settings.AddSetupOption(L"/ncd", L"");
  settings.AddSetupOption(L"-mngcfg", L"cfg.xml");
  settings.AddSetupOption(L"group", L"skipped");
  settings.AddSetupOption(L"-g", L"Group A");
  // -ni, -fwl, -patch with the URL and -xgrd come from the flags; the options follow in key order,
  // "-g", "-mngcfg", "/ncd", as '-' sorts before '/'. "Group A" holds a blank and is quoted,
  // cfg.xml is not. The primary location loses its trailing backslash, the secondary keeps its
  // slash, and its missing credentials become empty quoted arguments. The last argument is the
  // location's index, 0 or 1; the setup program gets 45 seconds before the first Retarget run, and
  // the runs are 500 ms apart.
  const std::string expected = kBeginning + R"vbs(wshShell.run sDstFolder + "\ZODEZODI\setup.exe -zap R -ni -mng no -fwl -patch https://qmx.example.com:8443/ -xgrd -g " + Chr(34) + "Group A" + Chr(34) + " -mngcfg cfg.xml /ncd" + Chr(32) + scriptArgs,, true

WScript.Sleep 45000

wshShell.run sDstFolder + "\Retarget.exe " + Chr(34) + "\\srv\updates" + Chr(34) + " " + Chr(34) + "admin" + Chr(34) + " " + Chr(34) + "{PWD:Pr1mary!}" + Chr(34) + " " + Chr(34) + "0" + Chr(34),, true


WScript.Sleep 500

wshShell.run sDstFolder + "\Retarget.exe " + Chr(34) + "http://mirror.example.com:8080/" + Chr(34) + " " + Chr(34) + "" + Chr(34) + " " + Chr(34) + "" + Chr(34) + " " + Chr(34) + "1" + Chr(34),, true


oFSO.DeleteFile sDstFolder + "\Retarget.exe"
)vbs" + kEnd;
  EXPECT_TRUE(ScriptMatches(CrLf(expected), WriteAndRead(settings, folder)));
}

TEST(SetupScriptWriterTest, DownloadedComponentsGiveTheSetupProgramThePrimaryLocation) {
  ScratchFolder folder;
  core::PackageSettings settings;
  settings.componentsInPackage = false;
  settings.primaryLocation = L"\\\\srv\\share";
  settings.primaryUser = L"bob";
  settings.primaryPassword = L"s3cret";
  settings.useSecondaryLocation = true;
  settings.secondaryLocation = L"\\\\backup\\share\\";
  settings.secondaryUser = L"carol";
  settings.secondaryPassword = L"p@ss w0rd";
  const std::string expected = kBeginning + R"vbs(wshShell.run sDstFolder + "\ZODEZODI\setup.exe -zap R -mng no -updp " + Chr(34) + "\\srv\share" + Chr(34) + " -user bob -opwd {PWD:s3cret}" + Chr(32) + scriptArgs,, true

WScript.Sleep 45000

wshShell.run sDstFolder + "\Retarget.exe " + Chr(34) + "\\backup\share\\" + Chr(34) + " " + Chr(34) + "carol" + Chr(34) + " " + Chr(34) + "{PWD:p@ss w0rd}" + Chr(34) + " " + Chr(34) + "1" + Chr(34),, true


oFSO.DeleteFile sDstFolder + "\Retarget.exe"
)vbs" + kEnd;
  EXPECT_TRUE(ScriptMatches(CrLf(expected), WriteAndRead(settings, folder)));
}

TEST(SetupScriptWriterTest, WithoutPrimaryLocationNoRetargetRunButItsDeletion) {
  // Without a primary location neither location is retargeted, wherever the components are, so
  // there is no sleep either; only the line deleting Retarget.exe stays.
  for (bool inPackage : {true, false}) {
    SCOPED_TRACE(inPackage);
    ScratchFolder folder;
    core::PackageSettings settings;
    settings.componentsInPackage = inPackage;
    settings.useSecondaryLocation = true;
    settings.secondaryLocation = L"\\\\backup\\share";
    const std::string expected = kBeginning + R"vbs(wshShell.run sDstFolder + "\ZODEZODI\setup.exe -zap R -mng no" + Chr(32) + scriptArgs,, true

oFSO.DeleteFile sDstFolder + "\Retarget.exe"
)vbs" + kEnd;
    EXPECT_TRUE(ScriptMatches(CrLf(expected), WriteAndRead(settings, folder)));
  }
}

TEST(SetupScriptWriterTest, PrimaryLocationLosesUpToTwoTrailingBackslashes) {
  const std::pair<std::wstring, std::string> cases[] = {
      {L"\\\\srv\\a\\", "\\\\srv\\a\""},
      {L"\\\\srv\\a\\\\", "\\\\srv\\a\""},
      // The one left is doubled, so that it does not escape the closing quote.
      {L"\\\\srv\\a\\\\\\", "\\\\srv\\a\\\\\""},
  };
  for (const auto& [location, written] : cases) {
    ScratchFolder folder;
    core::PackageSettings settings;
    settings.primaryLocation = location;
    const std::string script = WriteAndRead(settings, folder);
    // The location is the first argument after the program path of a Retarget.exe line; this
    // relies on default settings sending the primary location to Retarget.exe, as in the test of
    // the unmanaged package.
    EXPECT_NE(script.find("Retarget.exe \" + Chr(34) + \"" + written), std::string::npos) << script;
  }
}

// The script host reads a script without a byte-order mark in the target's code page: one that
// holds any character beyond ASCII is written as UTF-16LE with its mark, whatever the locale.
TEST(SetupScriptWriterTest, ScriptBeyondAsciiIsWrittenAsUtf16WithByteOrderMark) {
  // The process locale is saved and put back at the end, since the test switches it to show that
  // the choice of encoding does not follow it.
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  for (const char* locale : {"C", "C.UTF-8"}) {
    SCOPED_TRACE(locale);
    ASSERT_NE(std::setlocale(LC_ALL, locale), nullptr);
    ScratchFolder folder;
    core::PackageSettings settings;
    // The location holds a character beyond ASCII and one beyond U+FFFF, so the whole script has
    // to go out as UTF-16LE.
    settings.primaryLocation = L"\\\\srv\\m\u00FCnchen\\\U0001F600";
    const std::string script = WriteAndRead(settings, folder);
    ASSERT_GE(script.size(), 2u);
    EXPECT_EQ(script.substr(0, 2), "\xFF\xFE");
    const std::wstring text = testkit::DecodeScript(script);
    // Even the fixed opening is in UTF-16, not only the run lines: the decoded text starts with
    // it.
    EXPECT_EQ(text.rfind(platform::WideFromUtf8(CrLf(kBeginning)), 0), 0u);
    // The quote right after the location shows it was written whole as the Retarget.exe argument.
    EXPECT_NE(text.find(L"\\\\srv\\m\u00FCnchen\\\U0001F600\""), std::wstring::npos);
    // The pair of the character beyond U+FFFF is written as two units.
    EXPECT_NE(script.find(std::string("\x3D\xD8\x00\xDE", 4)), std::string::npos);
  }
  std::setlocale(LC_ALL, saved.c_str());
}

// With only ASCII the file starts straight with the opening text, so there is no byte-order mark
// and each character is one byte.
TEST(SetupScriptWriterTest, AsciiScriptStaysInSingleBytes) {
  ScratchFolder folder;
  core::PackageSettings settings;
  settings.primaryLocation = L"\\\\srv\\munich";
  const std::string script = WriteAndRead(settings, folder);
  EXPECT_EQ(script.rfind(CrLf(kBeginning), 0), 0u);
  EXPECT_NE(script.find("\\\\srv\\munich\""), std::string::npos);
}

// Splits a VBScript line into its code and its string literals ("" inside a literal is one
// quote). Fails when a literal is not closed on its line.
struct Tokens {
  // Replacing literals with <> lets two scripts be compared for their code alone, whatever their
  // values are.
  std::string code;  // the line with each literal replaced by <>
  std::vector<std::string> literals;
  bool closed = true;
};

// A quote outside a literal opens one; inside, a doubled quote stands for one quote and a single
// quote closes it. For the line a "x""y" b the code is a <> b and the one literal is x"y.
Tokens Tokenise(const std::string& line) {
  Tokens t;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '"') {
      t.code += line[i];
      continue;
    }
    std::string literal;
    bool closed = false;
    for (++i; i < line.size(); ++i) {
      // A quote that is the last character of the line always closes, since no second quote can
      // follow it.
      if (line[i] == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        literal += '"';
        ++i;
      } else if (line[i] == '"') {
        closed = true;
        break;
      } else {
        literal += line[i];
      }
    }
    // One unclosed literal marks the whole line; a literal still open at the line's end is kept
    // with what it has read.
    t.closed = t.closed && closed;
    t.code += "<>";
    t.literals.push_back(literal);
  }
  return t;
}

// Splits at CR LF bytes, so it serves single-byte scripts, which the ASCII values used with it
// give; a final CR LF yields no empty last line.
std::vector<Tokens> TokeniseScript(const std::string& script) {
  std::vector<Tokens> lines;
  std::size_t pos = 0;
  while (pos < script.size()) {
    std::size_t end = script.find("\r\n", pos);
    if (end == std::string::npos) end = script.size();
    lines.push_back(Tokenise(script.substr(pos, end - pos)));
    pos = end + 2;
  }
  return lines;
}

// Every place a value reaches the script, with one value for all of them.
core::PackageSettings EveryValue(const std::wstring& value, bool inPackage) {
  core::PackageSettings settings;
  settings.componentsInPackage = inPackage;
  settings.includePatch = true;
  settings.managementServerUrl = value;
  settings.primaryLocation = value;
  settings.primaryUser = value;
  settings.useSecondaryLocation = true;
  settings.secondaryLocation = value;
  settings.secondaryUser = value;
  settings.AddSetupOption(L"-g", value);
  settings.AddSetupOption(L"-group", L"x " + value);
  return settings;
}

TEST(SetupScriptWriterTest, ValuesStayInsideTheirStringLiterals) {
  // VBScript that would run if it escaped its literal: statement separators, a comment mark,
  // concatenation and a call. Each must stay text.
  const std::wstring hostile = L"x : WScript.Quit 7 : y = z & Chr(7) ' rest";
  for (bool inPackage : {true, false}) {
    SCOPED_TRACE(inPackage);
    ScratchFolder plainFolder, hostileFolder;
    // Both scripts come from the same settings but the values, so any difference in the code
    // outside literals would come from a value that broke out.
    const auto plain = TokeniseScript(WriteAndRead(EveryValue(L"plain value", inPackage), plainFolder));
    const auto tricky = TokeniseScript(WriteAndRead(EveryValue(hostile, inPackage), hostileFolder));
    ASSERT_EQ(plain.size(), tricky.size());
    int found = 0;
    for (std::size_t i = 0; i < plain.size(); ++i) {
      EXPECT_TRUE(tricky[i].closed) << "line " << i + 1;
      // The code around the literals is the same whatever the values are.
      EXPECT_EQ(tricky[i].code, plain[i].code) << "line " << i + 1;
      for (const std::string& literal : tricky[i].literals) {
        const std::string whole = "x : WScript.Quit 7 : y = z & Chr(7) ' rest";
        for (auto at = literal.find(whole); at != std::string::npos; at = literal.find(whole, at + 1)) ++found;
      }
    }
    // Seven places in either case: with the components in the package, -patch, -g, -group and the
    // location and user of both Retarget runs; without, -patch, -updp, -user, -g, -group and the
    // secondary's location and user.
    EXPECT_EQ(found, 7);  // every place got the whole value inside a literal
  }
}

// Each value of the settings that reaches a run line, by the name the refusal gives it.
struct Field {
  // name is how the refusal's log line calls the value; set puts a given value into that place of
  // the settings.
  const char* name;
  void (*set)(core::PackageSettings&, const std::wstring&);
};

// The option name gets a leading dash so it is not dropped as an option without one, and the
// option value replaces the one EveryValue gave -g.
const std::vector<Field>& ValueFields() {
  static const std::vector<Field> fields = {
      {"primary update location",
       [](core::PackageSettings& s, const std::wstring& v) { s.primaryLocation = v; }},
      {"primary user name",
       [](core::PackageSettings& s, const std::wstring& v) { s.primaryUser = v; }},
      {"secondary update location",
       [](core::PackageSettings& s, const std::wstring& v) { s.secondaryLocation = v; }},
      {"secondary user name",
       [](core::PackageSettings& s, const std::wstring& v) { s.secondaryUser = v; }},
      {"management server URL",
       [](core::PackageSettings& s, const std::wstring& v) { s.managementServerUrl = v; }},
      {"value of a setup option",
       [](core::PackageSettings& s, const std::wstring& v) { s.extraSetupOptions[L"-g"] = v; }},
      {"name of a setup option",
       [](core::PackageSettings& s, const std::wstring& v) { s.AddSetupOption(L"-" + v, L""); }},
  };
  return fields;
}

// Writes the script for settings that refuse one value and checks the refusal: one log line
// with the value's name and the reason, no file, and nothing of the value in the text.
void ExpectRefused(const core::PackageSettings& settings, const Field& field,
                   const std::string& reason, const std::wstring& marker) {
  ScratchFolder folder;
  LogCapture log;
  SetupScriptWriter writer(settings);
  EXPECT_FALSE(writer.WriteScript(folder.wide()));
  EXPECT_FALSE(fs::exists(folder.path() / "setup.vbs"));
  // Exactly one log line, ending with a blank after the reason; the path is that of setup.vbs in
  // the folder.
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"Cannot write setup script " +
                                                  (folder.path() / "setup.vbs").string() +
                                                  " because the " + field.name + " " + reason +
                                                  " "});
  std::wstring text;
  // A fresh writer builds the arguments in memory only; the marker must be missing there too, so
  // the refused value is left out while the text is built, not just kept from the file.
  SetupScriptWriter(settings).AppendSetupArguments(text);
  EXPECT_EQ(text.find(marker), std::wstring::npos);
}

TEST(SetupScriptWriterTest, ValueThatWouldEndItsLiteralIsRefused) {
  // A double quote with VBScript after it, a CR LF and a bare LF: each would end the string
  // literal or the line and leave the rest as code.
  const std::wstring breakers[] = {L"\" : WScript.Quit 7 : x = \"", L"x\r\nWScript.Quit 7\r\n",
                                   L"x\nWScript.Quit 7"};
  for (const std::wstring& breaker : breakers) {
    for (const Field& field : ValueFields()) {
      SCOPED_TRACE(field.name);
      // Every other place holds a harmless value, so the refusal can only come from the field
      // under test.
      core::PackageSettings settings = EveryValue(L"value", true);
      field.set(settings, breaker);
      // Even the text built in memory carries no part of it outside a literal.
      ExpectRefused(settings, field,
                    "contains a double quote or a line break, which the script cannot carry",
                    L"WScript.Quit 7");
    }
  }
}

// The script host expands %NAME% anywhere in a run line; there is no escape for it.
TEST(SetupScriptWriterTest, ValueWithAPercentSignIsRefused) {
  // A variable reference, a lone trailing sign and a URL escape: each is refused, not only text
  // that names a variable.
  for (const std::wstring value : {L"%USERNAME%", L"100%", L"http://h/a%20b"}) {
    for (const Field& field : ValueFields()) {
      SCOPED_TRACE(field.name);
      // The components are not in the package here, so the primary user reaches the setup
      // program's -user rather than Retarget.exe.
      core::PackageSettings settings = EveryValue(L"value", false);
      field.set(settings, value);
      ExpectRefused(settings, field,
                    "contains a percent sign, which the script host would expand as an "
                    "environment variable",
                    L"%");
    }
  }
}

// The command lines as the programs see them: each run line evaluated as the script host does
// and split by the Windows argument rules gives back exactly the values, each one argument.
TEST(SetupScriptWriterTest, RunLinesGiveBackExactlyTheValues) {
  // Values with blanks and tabs that need quotes, trailing backslashes that must be doubled before
  // a closing quote, inner backslashes that the rules leave as they are, a lone backslash, values
  // that look like options, characters beyond ASCII and a vertical tab.
  const std::wstring values[] = {
      L"plain",          L"two words",      L"tab\there",   L" leading and trailing ",
      L"DOMAIN\\",      L"\\\\srv\\share\\\\\\", L"C:\\a b\\",  L"a\\\\b c",
      L"\\",            L"-updp",          L"/s x",       L"m\u00FCnchen \u65E5\u672C",
      L"a\vb",           L"x\\ y\\\\",
  };
  // The run lines name sDstFolder and scriptArgs; scriptArgs is given as one quoted argument, so
  // every setup line ends with "script arg".
  const std::map<std::wstring, std::wstring> variables = {
      {L"sDstFolder", L"C:\\Temp\\trevalin_temp"}, {L"scriptArgs", L"\"script arg\""}};
  const std::wstring setup = L"C:\\Temp\\trevalin_temp\\ZODEZODI\\setup.exe";
  const std::wstring retarget = L"C:\\Temp\\trevalin_temp\\Retarget.exe";
  for (const std::wstring& v : values) {
    // The primary location loses up to two trailing backslashes before it is written.
    std::wstring primary = v;
    for (int i = 0; i < 2 && !primary.empty() && primary.back() == L'\\'; ++i) primary.pop_back();
    for (bool inPackage : {true, false}) {
      SCOPED_TRACE(testing::Message() << "value " << platform::Utf8FromWide(v) << ", in package "
                                      << inPackage);
      std::vector<std::vector<std::wstring>> expected;
      std::vector<std::wstring> setupLine = {setup, L"-zap", L"R", L"-mng", L"no", L"-patch", v};
      // -updp is left out for an empty primary location, but -user is written whether or not there
      // is a location.
      if (!inPackage && !primary.empty()) {
        setupLine.push_back(L"-updp");
        setupLine.push_back(primary);
      }
      if (!inPackage) {
        setupLine.push_back(L"-user");
        setupLine.push_back(v);
      }
      for (const std::wstring& a : {std::wstring(L"-g"), v, std::wstring(L"-group"), L"x " + v})
        setupLine.push_back(a);
      setupLine.push_back(L"script arg");
      expected.push_back(setupLine);
      // Retarget.exe gets the primary with index 0 only when the components are in the package,
      // and the secondary with index 1 whenever there is a primary location; the empty password is
      // an empty argument.
      if (inPackage && !primary.empty()) expected.push_back({retarget, primary, v, L"", L"0"});
      if (!primary.empty()) expected.push_back({retarget, v, v, L"", L"1"});

      ScratchFolder folder;
      const std::wstring script = testkit::DecodeScript(WriteAndRead(EveryValue(v, inPackage), folder));
      std::vector<std::vector<std::wstring>> found;
      for (std::size_t pos = 0; pos < script.size();) {
        std::size_t end = script.find(L"\r\n", pos);
        if (end == std::wstring::npos) end = script.size();
        const std::wstring line = script.substr(pos, end - pos);
        pos = end + 2;
        if (line.rfind(L"wshShell.run ", 0) != 0) continue;
        // EvaluateRunLine joins the line's literals and variables as the script host would; the
        // split by the Windows rules then gives the program path first, then each argument.
        const auto commandLine = testkit::EvaluateRunLine(line, variables);
        ASSERT_TRUE(commandLine) << platform::Utf8FromWide(line);
        found.push_back(platform::SplitWindowsCommandLine(*commandLine));
      }
      EXPECT_EQ(found, expected);
    }
  }
}

// The folder does not exist, so opening setup.vbs fails; the log line names the file and the
// system's reason, and differs from the line of a refused value.
TEST(SetupScriptWriterTest, UnwritableScriptFailsWithTheFileAndTheReason) {
  ScratchFolder scratch;
  const fs::path missing = scratch.path() / "gone";
  LogCapture log;
  SetupScriptWriter writer{core::PackageSettings()};
  EXPECT_FALSE(writer.WriteScript(missing.wstring()));
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"Failed to write file " + (missing / "setup.vbs").string() +
                                                  " with error: No such file or directory "});
}

// Without SOURCE_DATE_EPOCH every text gets a fresh salt; with it the salt follows from the
// epoch, the field and the password, so a rebuild repeats the text and nothing else does.
TEST(SetupScriptWriterTest, PasswordSaltsAreFreshUnlessTheBuildIsReproducible) {
  SetupScriptWriter writer{core::PackageSettings()};
  // Each call runs with SOURCE_DATE_EPOCH set to epoch, or unset for null, then checks that the
  // text is base64 and reveals to the password whatever its salt.
  const auto obfuscate = [&writer](const char* epoch, const wchar_t* field,
                                   const wchar_t* password) {
    const testkit::EnvironmentOverride sourceDate(
        "SOURCE_DATE_EPOCH", epoch ? std::optional<std::string>(epoch) : std::nullopt);
    const std::wstring text = writer.ObfuscatePassword(password, field);
    EXPECT_EQ(text.find_first_not_of(
                  L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::wstring::npos);
    std::wstring revealed;
    Obscurity::Obfuscation().Reveal(text, revealed);
    EXPECT_EQ(revealed, password);
    return text;
  };
  // Two texts for the same password without an epoch differ, which shows a fresh salt each time.
  EXPECT_NE(obfuscate(nullptr, L"-opwd", L"secret"), obfuscate(nullptr, L"-opwd", L"secret"));
  const std::wstring reproducible = obfuscate("1700000000", L"-opwd", L"secret");
  EXPECT_EQ(reproducible, obfuscate("1700000000", L"-opwd", L"secret"));
  // Each case differs from the reproducible one in a single input: the epoch, the field, one
  // letter of the password, or no epoch at all.
  const struct {
    const char* epoch;
    const wchar_t* field;
    const wchar_t* password;
  } others[] = {
      {"1700000001", L"-opwd", L"secret"},
      {"1700000000", L"retarget 0", L"secret"},
      {"1700000000", L"-opwd", L"secreT"},
      {nullptr, L"-opwd", L"secret"},
  };
  for (const auto& other : others) {
    EXPECT_NE(reproducible, obfuscate(other.epoch, other.field, other.password));
  }
}

}  // namespace

}  // namespace pipeline
