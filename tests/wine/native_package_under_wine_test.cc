// Whole packages with the native launcher under Wine: built by trevalin -cli -launcher native
// around the x86_64 module, launcher and Retarget.exe, started with arguments of their own. The
// setup stand-in receives exactly its options and those arguments, the updater component ends
// with the package's locations, and the package ends with the installation's exit code.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/command_line_parser.h"
#include "core/logging.h"
#include "core/package_settings.h"
#include "obfuscation/obscurity/obfuscation.h"
#include "pipeline/launcher_data_writer.h"
#include "platform/text_encoding.h"
#include "platform/windows_command_line.h"
#include "testkit/run_program.h"
#include "testkit/scratch_folder.h"
#include "tests/wine/wine_fixture.h"
#include "updater/location_store.h"

namespace {

namespace fs = boost::filesystem;
using testing::HasSubstr;
using testing::Not;
using testkit::ProgramPath;
using testkit::ProgramResult;
using testkit::ReadBytes;
using testkit::RunProgram;
using testkit::WriteBytes;
using tests::Prefix;
using tests::RunUnderWine;
using tests::WindowsPath;
using tests::WindowsProgram;

// The 7-Zip SFX configuration placed between the stub and the archive when a package is rebuilt by
// hand: it extracts into %temp%\trevalin_temp, starts TrevalinLauncher.exe there and shows no
// progress.
constexpr char kNativeBlock[] =
    ";!@Install@!UTF-8!\r\nInstallPath=\"%temp%\\trevalin_temp\"\r\n"
    "ExecuteFile=\"TrevalinLauncher.exe\"\r\nProgress=\"No\"\r\n;!@InstallEnd@!";

const std::wstring kUser = L"al ice \"the admin\" %USERNAME% \u00e9";
const std::wstring kPassword = L"p\u00e4ss \"w\u00f6rd\" 100% \\";
const std::wstring kGroup = L"Sales \"Team\" 50% %PATH% \\\\srv\\x y\\ \u00e9";
// The package's options; the obfuscated password follows them.
const std::vector<std::string> kOptions = {
    "-launcher", "native", "-updp", "http://updates.example:8080/varnex", "-user",
    platform::Utf8FromWide(kUser), "-s", "-fwl", "-g", platform::Utf8FromWide(kGroup),
    "/custom", "value\\", "-opwd"};
// What the setup stand-in must receive before the package's own arguments.
const std::vector<std::wstring> kSetupOptions = {L"-zap", L"R", L"-s", L"-mng", L"no", L"-fwl",
                                                 L"-g", kGroup, L"/custom", L"value\\"};
// The harness's WScript.Shell.Run would expand %NAME% in them itself: the options carry that.
const std::vector<std::wstring> kOwnArguments = {L"first arg", L"50%", L"say \"hi\"",
                                                 L"back\\slash\\", L""};

// Returns the password in the obscured text form that follows -opwd, so the built package never
// receives the clear password as an argument.
std::string Obscured(const std::wstring& password) {
  std::string text;
  Obscurity::Obfuscation().Obscure(password, text);
  return text;
}

// The launcher's logs in a prefix: in its working folder, or beside it when it never had one.
std::string LauncherLogs(const std::string& prefix);

// The working folders "trevalin_temp" in a prefix's temporary folders (one per user).
std::vector<fs::path> WorkingFolders(const std::string& prefix) {
  // A missing users folder leaves the iteration empty because errors go to the ignored code. Only
  // users with a Temp folder count, and each path is returned whether or not trevalin_temp exists
  // yet.
  std::vector<fs::path> folders;
  boost::system::error_code ignored;
  const fs::path users = fs::path(TREVALIN_WINE_PREFIXES) / prefix / "drive_c/users";
  for (const auto& user : fs::directory_iterator(users, ignored)) {
    const fs::path temp = user.path() / "Temp";
    if (fs::is_directory(temp, ignored)) folders.push_back(temp / "trevalin_temp");
  }
  return folders;
}

// Reads the log from both places it may be, so a failure message shows whichever one the launcher
// wrote.
std::string LauncherLogs(const std::string& prefix) {
  std::string logs;
  for (const fs::path& folder : WorkingFolders(prefix)) {
    logs += ReadBytes(folder / "trevalin_launcher.log");
    logs += ReadBytes(folder.parent_path() / "trevalin_launcher.log");
  }
  return logs;
}

// Clears both prefixes, including the trevalin.tmp marker inside each working folder, so a run
// cannot see a folder, marker or log left by an earlier run.
void RemoveWorkingFolders() {
  for (const char* prefix : {"bare", "component"}) {
    for (const fs::path& folder : WorkingFolders(prefix)) {
      fs::remove_all(folder);
      fs::remove(folder.parent_path() / "trevalin_launcher.log");
    }
  }
}

class NativePackageUnderWineTest : public testing::Test {
 protected:
  // Assembles the folder trevalin runs from: its binary, a 7za folder holding a symlink to 7za and
  // the 7zSD.sfx stub, and the two Windows programs the package wraps.
  NativePackageUnderWineTest() {
    RemoveWorkingFolders();
    fs::create_directories(program_ / "7za");
    fs::copy_file(ProgramPath("trevalin"), program_ / "trevalin");
    fs::create_symlink(fs::canonical(ProgramPath("7za") + "/7za"), program_ / "7za/7za");
    fs::copy_file(WindowsProgram("7zSD.sfx"), program_ / "7za/7zSD.sfx");
    fs::copy_file(WindowsProgram("Retarget.exe"), program_ / "Retarget.exe");
    fs::copy_file(WindowsProgram("TrevalinLauncher.exe"), program_ / "TrevalinLauncher.exe");
  }
  ~NativePackageUnderWineTest() override { RemoveWorkingFolders(); }

  // Builds the package with trevalin; answers its path.
  std::string BuildPackage() {
    ProgramResult result = RunProgram("trevalin-make-sample", {folder_ / "sample"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const fs::path distribution = folder_ / "sample/ZODEZODI";
    fs::copy_file(WindowsProgram("setup.exe"), distribution / "setup.exe",
                  fs::copy_options::overwrite_existing);
    fs::create_directories(folder_ / "temp");
    const std::string package = folder_ / "VarnexEndpoint.exe";
    std::vector<std::string> arguments = {"-cli", "-dsfpath", distribution.string(), "-sfxpath",
                                          package};
    arguments.insert(arguments.end(), kOptions.begin(), kOptions.end());
    arguments.push_back(Obscured(kPassword));
    // TEMP, cache and PROGRAMDATA point into the scratch folder so the build writes nothing
    // outside it; LC_ALL makes the non-ASCII arguments convert as UTF-8.
    result = RunProgram((program_ / "trevalin").string(), arguments, "",
                        {{"TEMP", folder_ / "temp"},
                         {"XDG_CACHE_HOME", folder_ / "cache"},
                         {"PROGRAMDATA", folder_ / "data"},
                         {"LC_ALL", "C.UTF-8"}});
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    return package;
  }

  // The same package with its data file written anew from the same options plus a secondary
  // location, which only the dialog sets.
  std::string WithSecondaryLocation(const std::string& package) {
    const std::string unpacked = folder_ / "unpacked";
    // Unpacks the built package; the native launcher package is expected to carry no setup.vbs.
    ProgramResult result = RunProgram("/usr/bin/7za", {"x", "-y", "-o" + unpacked, package});
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_FALSE(fs::exists(unpacked + "/setup.vbs"));
    // The writer runs in this process, so its log location and locale are set here with setenv and
    // setlocale, and they stay set for the rest of the test process.
    setenv("PROGRAMDATA", (folder_ / "writer-log").c_str(), 1);
    std::setlocale(LC_ALL, "C.UTF-8");
    core::PackageSettings settings;
    std::vector<std::string> options(kOptions.begin(), kOptions.end());
    // The parser is given -pwd and the clear password in place of -opwd, so the settings match the
    // built package's while remaining clear text in memory.
    options.back() = "-pwd";
    options.push_back(platform::Utf8FromWide(kPassword));
    cli::ProcessArguments(options, settings, core::CLogging::Instance());
    settings.useSecondaryLocation = true;
    settings.secondaryLocation = L"VARNEX";
    settings.secondaryUser = L"bob \"b\" %TEMP%";
    settings.secondaryPassword = L"b0b's \"w\u00f6rd\"";
    // Overwrites the data file in the unpacked folder; the other files stay as trevalin built
    // them.
    EXPECT_TRUE(pipeline::LauncherDataWriter(settings).WriteData(
        platform::WideFromUtf8(unpacked)));
    const std::string archive = folder_ / "secondary.7z";
    result = RunProgram("/usr/bin/7za", {"a", "-bso0", archive, unpacked + "/*"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const std::string rebuilt = folder_ / "VarnexEndpoint-secondary.exe";
    // A 7z self-extractor is the stub, then the configuration block, then the archive, joined byte
    // for byte.
    WriteBytes(rebuilt, ReadBytes(program_ / "7za/7zSD.sfx") + kNativeBlock + ReadBytes(archive));
    return rebuilt;
  }

  // Starts the package with its own arguments from a Windows parent, which reads the exit code
  // whole (Wine hands Linux only its low byte). Answers the exit code.
  long RunPackage(Prefix prefix, const std::string& package, const std::string& setupExitCode) {
    // Own arguments are quoted by the Windows rules: for example say "hi" becomes "say \"hi\"",
    // and the empty argument becomes "".
    std::wstring line = platform::MakeWindowsCommandLine(
        platform::WideFromUtf8(WindowsPath(package)), kOwnArguments);
    std::string literal;
    // Doubles every quote so the command line can sit inside a VBScript string literal: "say
    // \"hi\"" becomes ""say \""hi\""""".
    for (char c : platform::Utf8FromWide(line)) literal += c == '"' ? "\"\"" : std::string(1, c);
    const std::string harness = folder_ / "run-package.vbs";
    // Run with window style 0 and True waits for the package and returns its full exit code, which
    // Echo prints for parsing.
    WriteBytes(harness, "Set oShell = CreateObject(\"WScript.Shell\")\r\n"
                        "WScript.Echo oShell.Run(\"" + literal + "\", 0, True)\r\n");
    const ProgramResult result = RunUnderWine(
        prefix, "cscript.exe", {"//nologo", WindowsPath(harness)},
        {{"TREVALIN_SETUP_RECORD", WindowsPath(record_)},
         {"TREVALIN_SETUP_EXIT_CODE", setupExitCode},
         {"VARNEX_UPDATER_CONFIG", WindowsPath(store_)},
         {"TREVALIN_LAUNCHER_TEST_WAIT_MS", "0"}});
    // cscript itself must succeed; the package's code comes only from the echoed text.
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    return std::strtol(result.out.c_str(), nullptr, 10);
  }

  // The setup stand-in's runs, each its command line read by the Windows rules.
  std::vector<std::vector<std::wstring>> SetupRuns() const {
    // Each CRLF-terminated line is one run; text after the last CRLF is not counted.
    std::vector<std::vector<std::wstring>> runs;
    const std::string text = ReadBytes(record_);
    for (std::size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos;
         start = end + 2) {
      runs.push_back(platform::SplitWindowsCommandLine(
          platform::WideFromUtf8(text.substr(start, end - start))));
    }
    return runs;
  }

  // Declared first because program_, record_ and store_ are initialized from it in declaration
  // order.
  testkit::ScratchFolder folder_;
  fs::path program_ = folder_.path() / "program";
  std::string record_ = folder_ / "setup-record.txt";
  std::string store_ = folder_ / "updater.ini";
};

TEST_F(NativePackageUnderWineTest, LauncherRunsSetupAndRetargetAndEndsWithSetupsExitCode) {
  const std::string package = BuildPackage();
  ASSERT_FALSE(HasFailure());
  const std::string secondary = WithSecondaryLocation(package);
  ASSERT_FALSE(HasFailure());

  const struct {
    std::string package;
    std::string exitCode;
    bool secondary;
  } cases[] = {{package, "0", false}, {secondary, "3010", true}, {secondary, "5", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.package + " " + c.exitCode);
    // Each case starts without a working folder, setup record or updater store, so nothing carries
    // over between cases.
    RemoveWorkingFolders();
    fs::remove(record_);
    fs::remove(store_);
    EXPECT_EQ(RunPackage(Prefix::kComponent, c.package, c.exitCode), std::stol(c.exitCode))
        << LauncherLogs("component");

    const std::vector<std::vector<std::wstring>> runs = SetupRuns();
    ASSERT_EQ(runs.size(), 1u) << ReadBytes(record_);
    std::vector<std::wstring> expected = kSetupOptions;
    expected.insert(expected.end(), kOwnArguments.begin(), kOwnArguments.end());
    // The first element is the extracted setup.exe inside some user's Temp\trevalin_temp\ZODEZODI.
    EXPECT_THAT(platform::Utf8FromWide(runs[0][0]),
                testing::MatchesRegex("C:\\\\users\\\\[^\\\\]+\\\\Temp\\\\trevalin_temp\\\\"
                                      "ZODEZODI\\\\setup\\.exe"));
    // Setup receives kSetupOptions followed unchanged by the package's own arguments; the user,
    // the password and the -updp location are not in the expected list.
    EXPECT_EQ(std::vector<std::wstring>(runs[0].begin() + 1, runs[0].end()), expected);

    updater::UpdateLocations locations;
    std::string error;
    ASSERT_TRUE(updater::LocationStore(store_).Load(locations, error)) << error;
    // The -updp URL is stored without its port, and 8080 is stored separately.
    EXPECT_EQ(locations[0].path, L"http://updates.example/varnex");
    EXPECT_EQ(locations[0].port, 8080);
    EXPECT_EQ(locations[0].user, kUser);
    EXPECT_EQ(locations[0].password.Text(), kPassword);
    // Only the rebuilt package sets a second location; otherwise its user stays empty.
    if (c.secondary) {
      EXPECT_TRUE(locations[1].useDefaultSource);
      EXPECT_EQ(locations[1].user, L"bob \"b\" %TEMP%");
      EXPECT_EQ(locations[1].password.Text(), L"b0b's \"w\u00f6rd\"");
    } else {
      EXPECT_EQ(locations[1].user, L"");
    }

    const std::vector<fs::path> working = WorkingFolders("component");
    // Only one user in the prefix may have a Temp folder, or the checks below could read the wrong
    // one.
    ASSERT_EQ(working.size(), 1u);
    EXPECT_TRUE(fs::exists(working[0] / "ZODEZODI/setup.exe"));
    // After a run, Retarget.exe and the trevalin.tmp marker are gone while the extracted
    // distribution remains.
    EXPECT_FALSE(fs::exists(working[0] / "Retarget.exe"));
    EXPECT_FALSE(fs::exists(working[0] / "trevalin.tmp"));
    const std::string log = ReadBytes(working[0] / "trevalin_launcher.log");
    EXPECT_THAT(log, HasSubstr("the setup program ended with exit code " + c.exitCode));
    EXPECT_THAT(log, HasSubstr("Launcher ends with exit code " + c.exitCode));
    // The password appears in the log only as a placeholder, and its real text never does.
    EXPECT_THAT(log, HasSubstr(" <password> 0\r\n"));
    EXPECT_THAT(log, Not(HasSubstr(platform::Utf8FromWide(kPassword))));
  }
}

// Without the updater component Retarget cannot point it anywhere: the installation succeeded,
// the package did not.
TEST_F(NativePackageUnderWineTest, FailedRetargetRunEndsThePackageWith1603) {
  const std::string package = BuildPackage();
  ASSERT_FALSE(HasFailure());
  // Setup succeeds with 0, yet the package must end with 1603 because the bare prefix lacks the
  // updater component.
  EXPECT_EQ(RunPackage(Prefix::kBare, package, "0"), 1603) << LauncherLogs("bare");
  // Setup still ran once before the failing step.
  EXPECT_EQ(SetupRuns().size(), 1u);
  const std::vector<fs::path> working = WorkingFolders("bare");
  ASSERT_EQ(working.size(), 1u);
  // The marker and Retarget.exe are removed on this failing path too.
  EXPECT_FALSE(fs::exists(working[0] / "trevalin.tmp"));
  EXPECT_FALSE(fs::exists(working[0] / "Retarget.exe"));
  EXPECT_THAT(ReadBytes(working[0] / "trevalin_launcher.log"),
              HasSubstr("Launcher ends with exit code 1603"));
}

TEST_F(NativePackageUnderWineTest, SecondStartWhileTheMarkerIsPresentRunsNothing) {
  const std::string package = BuildPackage();
  ASSERT_FALSE(HasFailure());
  // The working folder is located before any run, which relies on the user's Temp folder already
  // existing in the bare prefix.
  const std::vector<fs::path> working = WorkingFolders("bare");
  ASSERT_EQ(working.size(), 1u);
  // The marker holds the working folder name followed by CRLF.
  WriteBytes(working[0] / "trevalin.tmp", "trevalin_temp\r\n");
  EXPECT_EQ(RunPackage(Prefix::kBare, package, "5"), 0) << LauncherLogs("bare");
  EXPECT_FALSE(fs::exists(record_)) << ReadBytes(record_);
  // The marker is left in place, and ZODEZODI is never extracted.
  EXPECT_TRUE(fs::exists(working[0] / "trevalin.tmp"));
  EXPECT_FALSE(fs::exists(working[0] / "ZODEZODI"));
}

}  // namespace
