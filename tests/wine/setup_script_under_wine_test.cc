// The setup script of a real package, built by trevalin and unpacked with 7za, run by Wine's
// script host with the stand-in setup program and the Windows Retarget.exe: the setup program
// gets exactly its options and the script's arguments, and the updater component ends with the
// package's update location and password.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <clocale>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command_line_parser.h"
#include "core/logging.h"
#include "core/package_settings.h"
#include "obfuscation/obscurity/obfuscation.h"
#include "pipeline/setup_script_writer.h"
#include "platform/text_encoding.h"
#include "platform/windows_command_line.h"
#include "testkit/scratch_folder.h"
#include "tests/wine/wine_fixture.h"
#include "updater/location_store.h"

namespace {

namespace fs = boost::filesystem;
using testkit::ProgramResult;
using testkit::ReadBytes;
using testkit::RunProgram;

constexpr char kMarker[] = "setup.vbs ran to its end";
// Wine's script host lacks two constructs of the script: For Each over WScript.Arguments raises
// an error, and WScript.Sleep is a stub that raises. A raised error ends a script silently with
// exit code 0, hence the marker line at the end of the copy.
constexpr char kArgumentLoop[] = "For Each listArg In oArgs";
const std::vector<std::string> kIndexedLoop = {"For listArgIndex = 0 To oArgs.Count - 1",
                                               "  listArg = oArgs(listArgIndex)"};
constexpr char kSleep[] = "WScript.Sleep ";
constexpr char kNoOp[] = "Rem ";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  lines.push_back(text.substr(start));
  return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) text += (i == 0 ? "" : "\r\n") + lines[i];
  return text;
}

// The script with the two constructs replaced and the marker line added.
std::string RunnableCopy(const std::string& script) {
  std::vector<std::string> copy;
  for (const std::string& line : Lines(script)) {
    if (line == kArgumentLoop) {
      copy.insert(copy.end(), kIndexedLoop.begin(), kIndexedLoop.end());
    } else if (line.rfind(kSleep, 0) == 0) {
      copy.push_back(kNoOp + line);
    } else {
      copy.push_back(line);
    }
  }
  copy.push_back(std::string("WScript.Echo \"") + kMarker + "\"");
  copy.push_back("");
  return Joined(copy);
}

// Undoes exactly those changes: what is left must be the generated script, byte for byte.
std::string WithReplacementsUndone(const std::string& copy) {
  std::vector<std::string> lines = Lines(copy);
  std::vector<std::string> original;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] == kIndexedLoop[0] && i + 1 < lines.size() && lines[i + 1] == kIndexedLoop[1]) {
      original.push_back(kArgumentLoop);
      ++i;
    } else if (lines[i].rfind(std::string(kNoOp) + kSleep, 0) == 0) {
      original.push_back(lines[i].substr(sizeof kNoOp - 1));
    } else {
      original.push_back(lines[i]);
    }
  }
  // The marker line and the line end behind it.
  original.erase(original.end() - 2, original.end());
  return Joined(original);
}

// The package's options; the obfuscated password follows the last one.
const std::vector<std::string> kPackageOptions = {
    "-updp", "http://updates.example:8080/varnex", "-user", "alice", "-s", "-fwl", "-xgrd",
    "-g", "Sales Team", "/custom", "value", "-opwd"};
const std::wstring kPassword = L"p\u00e4ss w\u00f6rd \U0001F511";

std::string Obscured(const std::wstring& password) {
  std::string text;
  Obscurity::Obfuscation().Obscure(password, text);
  return text;
}

// The working folders that scripts of earlier runs left in the prefix's temporary folders.
std::vector<fs::path> WorkingFolders() {
  std::vector<fs::path> folders;
  boost::system::error_code ignored;
  const fs::path users = fs::path(TREVALIN_WINE_PREFIXES) / "component/drive_c/users";
  for (const auto& user : fs::directory_iterator(users, ignored)) {
    const fs::path folder = user.path() / "Temp" / "trevalin_temp";
    if (fs::exists(folder, ignored)) folders.push_back(folder);
  }
  return folders;
}

// Builds a real package with trevalin, unpacks it, optionally writes its script anew from the
// same options plus a secondary location, runs it under Wine and checks the setup program's
// command line and the clean-up. `locations` receives what the component ends with.
void RunPackageScript(const std::function<void(const std::string&)>& rewriteScript,
                      updater::UpdateLocations& locations,
                      const std::vector<std::string>& options = kPackageOptions,
                      std::vector<std::wstring>* setupArguments = nullptr) {
  const std::string trevalin = testkit::ProgramPath("trevalin");
  ASSERT_TRUE(fs::exists(trevalin)) << trevalin;
  testkit::ScratchFolder folder;

  // A sample distribution whose setup program is the stand-in that records its command line.
  ProgramResult result = RunProgram("trevalin-make-sample", {folder / "sample"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const fs::path distribution = folder / "sample/ZODEZODI";
  ASSERT_TRUE(fs::is_directory(distribution)) << result.out;
  fs::copy_file(tests::WindowsProgram("setup.exe"), distribution / "setup.exe",
                fs::copy_options::overwrite_existing);

  fs::create_directories(folder / "temp");
  const std::string package = folder / "VarnexEndpoint.exe";
  std::vector<std::string> arguments = {"-cli", "-dsfpath", distribution.string(), "-sfxpath", package};
  arguments.insert(arguments.end(), options.begin(), options.end());
  arguments.push_back(Obscured(kPassword));
  result = RunProgram(trevalin, arguments,
                      "",
                      {{"TEMP", folder / "temp"},
                       {"XDG_CACHE_HOME", folder / "cache"},
                       {"PROGRAMDATA", folder / "data"},
                       {"LC_ALL", "C.UTF-8"}});
  ASSERT_EQ(result.exitCode, 0) << result.out << result.err;

  const std::string unpacked = folder / "unpacked";
  result = RunProgram("/usr/bin/7za", {"x", "-y", "-o" + unpacked, package});
  ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
  if (rewriteScript) rewriteScript(unpacked);
  const std::string generated = ReadBytes(unpacked + "/setup.vbs");
  ASSERT_THAT(generated, testing::HasSubstr(kArgumentLoop));
  ASSERT_THAT(generated, testing::HasSubstr(kSleep));
  ASSERT_TRUE(fs::exists(unpacked + "/Retarget.exe"));
  ASSERT_TRUE(ReadBytes(unpacked + "/Retarget.exe") ==
              ReadBytes(testkit::ProgramPath("Retarget.exe")));

  // The package carries the 32-bit program, which this host cannot run: the same sources'
  // 64-bit build takes its place.
  fs::copy_file(tests::WindowsProgram("Retarget.exe"), unpacked + "/Retarget.exe",
                fs::copy_options::overwrite_existing);
  const std::string runnable = RunnableCopy(generated);
  EXPECT_EQ(WithReplacementsUndone(runnable), generated);
  fs::rename(unpacked + "/setup.vbs", folder / "setup.generated.vbs");
  testkit::WriteBytes(unpacked + "/setup.vbs", runnable);

  for (const fs::path& working : WorkingFolders()) fs::remove_all(working);
  const std::string record = folder / "setup-record.txt";
  const std::string store = folder / "updater.ini";
  result = tests::RunUnderWine(
      tests::Prefix::kComponent, "cscript.exe",
      {"//nologo", tests::WindowsPath(unpacked + "/setup.vbs"), "first argument", "second"},
      {{"TREVALIN_SETUP_RECORD", tests::WindowsPath(record)},
       {"VARNEX_UPDATER_CONFIG", tests::WindowsPath(store)}});
  ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
  ASSERT_THAT(result.out, testing::HasSubstr(kMarker)) << result.err;

  // One run of the setup program, from the working folder, with exactly these options.
  const std::vector<std::string> runs = Lines(ReadBytes(record));
  ASSERT_EQ(runs.size(), 2u) << ReadBytes(record);
  EXPECT_EQ(runs[1], "");
  const std::string& commandLine = runs[0];
  if (setupArguments) {
    // The hostile values are checked by the caller, as the setup program reads its arguments.
    *setupArguments = platform::SplitWindowsCommandLine(platform::WideFromUtf8(commandLine));
  }
  const std::size_t programEnd =
      commandLine[0] == '"' ? commandLine.find('"', 1) + 1 : commandLine.find(' ');
  ASSERT_NE(programEnd, std::string::npos);
  EXPECT_THAT(commandLine.substr(0, programEnd),
              testing::MatchesRegex("\"?C:\\\\users\\\\[^\\\\]+\\\\Temp\\\\trevalin_temp\\\\"
                                    "ZODEZODI\\\\setup\\.exe\"?"));
  if (!setupArguments) {
    EXPECT_EQ(commandLine.substr(programEnd),
              " -zap R -s -mng no -fwl -xgrd -g \"Sales Team\" /custom value"
              " \"first argument\" \"second\"");
  }

  // The primary location's Retarget run: its four arguments arrived whole.
  std::string error;
  EXPECT_TRUE(updater::LocationStore(store).Load(locations, error)) << error;
  EXPECT_EQ(locations[0].path, L"http://updates.example/varnex");
  EXPECT_EQ(locations[0].port, 8080);
  EXPECT_FALSE(locations[0].useDefaultSource);
  EXPECT_EQ(locations[0].password.Text(), kPassword);

  // The script deleted Retarget.exe and its marker file and left the copied package.
  const std::vector<fs::path> working = WorkingFolders();
  ASSERT_EQ(working.size(), 1u);
  EXPECT_TRUE(fs::exists(working[0] / "ZODEZODI/setup.exe"));
  EXPECT_FALSE(fs::exists(working[0] / "Retarget.exe"));
  EXPECT_FALSE(fs::exists(working[0] / "trevalin.tmp"));
}

TEST(SetupScriptUnderWineTest, PackageScriptRunsSetupAndRetargetWithTheirArguments) {
  updater::UpdateLocations locations;
  RunPackageScript(nullptr, locations);
  EXPECT_EQ(locations[0].user, L"alice");
  EXPECT_EQ(locations[1].path, L"");
  EXPECT_EQ(locations[1].user, L"");
}

// Only the dialog sets a secondary location: the script is written anew by the same writer from
// the same options plus the maker's default servers as the secondary location, so the second
// Retarget run (index 1) is proven as well.
TEST(SetupScriptUnderWineTest, SecondaryLocationGetsItsOwnRetargetRun) {
  const auto addSecondary = [](const std::string& unpacked) {
    // The writer's log goes beside the package, not to the machine's log folder.
    setenv("PROGRAMDATA", (unpacked + "-log").c_str(), 1);
    // Options are read in the locale's charset, as the program reads them.
    std::setlocale(LC_ALL, "C.UTF-8");
    core::PackageSettings settings;
    std::vector<std::string> options(kPackageOptions.begin(), kPackageOptions.end());
    options.back() = "-pwd";
    options.push_back(platform::Utf8FromWide(kPassword));
    cli::ProcessArguments(options, settings, core::CLogging::Instance());
    settings.useSecondaryLocation = true;
    settings.secondaryLocation = L"VARNEX";
    settings.secondaryUser = L"bob";
    settings.secondaryPassword = L"b0b's w\u00f6rd";
    ASSERT_TRUE(
        pipeline::SetupScriptWriter(settings).WriteScript(platform::WideFromUtf8(unpacked)));
  };
  updater::UpdateLocations locations;
  RunPackageScript(addSecondary, locations);
  EXPECT_EQ(locations[0].user, L"alice");
  EXPECT_TRUE(locations[1].useDefaultSource);
  EXPECT_EQ(locations[1].user, L"bob");
  EXPECT_EQ(locations[1].password.Text(), L"b0b's w\u00f6rd");
}

// Values that Windows would split or merge reach the setup program and Retarget each as one
// argument with exactly its characters, as the script host hands them over. (Wine's script host
// reads every script as single bytes, so the UTF-16LE scripts of values beyond ASCII cannot run
// here.)
TEST(SetupScriptUnderWineTest, HostileValuesArriveWholeThroughTheScriptHost) {
  const std::vector<std::string> options = {
      "-updp", "http://updates.example:8080/varnex", "-user", "DOM AIN\\al ice\\", "-s",
      "-g", "Sales\tTeam\\", "-group", "North  West ", "/custom", "tail\\\\",
      "-opwd"};
  updater::UpdateLocations locations;
  std::vector<std::wstring> setupArguments;
  RunPackageScript(nullptr, locations, options, &setupArguments);
  ASSERT_FALSE(setupArguments.empty());
  const std::vector<std::wstring> expected = {
      L"-zap", L"R", L"-s", L"-mng", L"no", L"-g", L"Sales\tTeam\\", L"-group",
      L"North  West ", L"/custom", L"tail\\\\", L"first argument", L"second"};
  EXPECT_EQ(std::vector<std::wstring>(setupArguments.begin() + 1, setupArguments.end()), expected);
  EXPECT_EQ(locations[0].user, L"DOM AIN\\al ice\\");
}

}  // namespace
