// The packaging tool as a program: information requests, failed checks, failed and successful
// command-line builds, an invalid obfuscated password in both modes, interrupted and killed
// builds, two builds at once, a temporary folder others control and a full output disk.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>

#include <boost/filesystem.hpp>

#include "obfuscation/obscurity/obfuscation.h"
#include "platform/run_lock.h"
#include "testkit/run_program.h"
#include "testkit/scratch_folder.h"
#include "tools/sample_distribution.h"

namespace {

namespace fs = boost::filesystem;
using testkit::ProcessEnds;
using testkit::ProgramPath;
using testkit::ReadBytes;
using testkit::RunProgram;
using ::testing::HasSubstr;
using ::testing::Not;

const char kSuccessLines[] =
    "Establishing package components to transfer...\n"
    "Copying package data and Retarget tool to local machine...\n"
    "Creating setup configuration script...\n"
    "Creating the final self-extracting archive...\n"
    "Cleaning up package components from local machine...\n"
    "Package generation complete.\n";
const char kCopyFailedLines[] =
    "Establishing package components to transfer...\n"
    "Copying package data and Retarget tool to local machine...\n"
    "Cleaning up package components from local machine...\n"
    "Package generation failed. See log for details.\n";

// One scratch folder per test: its own log folder, TEMP and distribution.
class TrevalinProgramTest : public ::testing::Test {
 protected:
  TrevalinProgramTest()
      : root(fs::temp_directory_path() / fs::unique_path("trevalin-e2e-%%%%-%%%%-%%%%")) {
    fs::create_directories(root / "temp");
    environment = {{"PROGRAMDATA", (root / "data").string()},
                   {"TEMP", (root / "temp").string()},
                   {"XDG_CACHE_HOME", (root / "cache").string()},
                   {"LC_ALL", "C.UTF-8"},
                   // No run here may open a window that waits for a user.
                   {"DISPLAY", ""},
                   {"WAYLAND_DISPLAY", ""}};
  }
  ~TrevalinProgramTest() override {
    boost::system::error_code ignored;
    fs::remove_all(root, ignored);
  }

  fs::path LogFile() const { return root / "data" / "Varnex" / "Trevalin" / "Log" / "log.txt"; }
  std::string Log() const { return ReadBytes(LogFile().string()); }
  std::string ErrorLine() const {
    return "Varnex Trevalin: Package generation failed. See \"" + LogFile().string() +
           "\" for details.\n";
  }
  std::string Sample() { return tools::WriteSampleDistribution((root / "sample").string()); }
  testkit::ProgramResult Trevalin(const std::vector<std::string>& arguments) {
    return RunProgram("trevalin", arguments, "", environment);
  }
  // Nothing of a run may stay in TEMP but the run lock, empty once the run is over.
  bool TempIsEmpty() const {
    for (const auto& entry : fs::directory_iterator(root / "temp")) {
      if (entry.path().filename() != "Trevalin.lock" || fs::file_size(entry.path()) != 0) {
        return false;
      }
    }
    return true;
  }

  fs::path root;
  std::map<std::string, std::string> environment;
};

TEST_F(TrevalinProgramTest, HelpAndVersionBuildNothing) {
  const auto help = Trevalin({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_THAT(help.out, HasSubstr("  -dsfpath <folder>"));
  EXPECT_THAT(help.out, HasSubstr("  -opwd <text>"));
  const auto version = Trevalin({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_THAT(version.out, ::testing::MatchesRegex("trevalin [0-9]+\\.[0-9]+\\.[0-9]+\n"));
  EXPECT_FALSE(fs::exists(LogFile()));

  // Among other options --help is an unknown option like any other and passed on.
  const auto mixed = Trevalin({"-cli", "--help"});
  EXPECT_EQ(mixed.exitCode, 82);
  EXPECT_EQ(mixed.out, "");
  EXPECT_THAT(Log(), HasSubstr("Unknown argument  --help  found. Using it anyway"));
}

TEST_F(TrevalinProgramTest, FailedChecksPrintNothingAndLogTheirReasons) {
  const std::string source = Sample();
  fs::create_directories(root / "not-a-distribution");
  const struct {
    std::vector<std::string> arguments;
    std::vector<std::string> reasons;
  } cases[] = {
      {{"-cli"},
       {"Source folder cannot be blank. Enter a software distribution location and try again.",
        "Output package cannot be blank. Enter a folder path and try again."}},
      {{"-cli", "-dsfpath", (root / "not-a-distribution").string(), "-sfxpath",
        (root / "out" / "pkg.exe").string(), "-updp", "https://updates.example.com/varnex",
        "-patch", "http://qmx.example.com/console"},
       {"does not point to a valid package",
        "must point to a software distribution location.",
        "Management server URL \"http://qmx.example.com/console\" is not in the correct format.",
        "Primary update location \"https://updates.example.com/varnex\" is not in the correct "
        "format."}},
      {{"-cli", "-dsfpath", source, "-sfxpath", (root / "out" / "pkg.exe").string(), "-updp",
        "http://updates.example.com/"},
       {"Updating source:  http://updates.example.com/  is invalid"}},
  };
  for (const auto& c : cases) {
    const auto result = Trevalin(c.arguments);
    EXPECT_EQ(result.exitCode, 82);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, ErrorLine());
    const std::string log = Log();
    for (const auto& reason : c.reasons) EXPECT_THAT(log, HasSubstr(reason));
    EXPECT_THAT(log, Not(HasSubstr("*** Starting packaging process ***")));
    EXPECT_FALSE(fs::exists(root / "out"));
  }
}

TEST_F(TrevalinProgramTest, InvalidObfuscatedPasswordEndsBothModes) {
  const std::string source = Sample();
  for (const bool commandLine : {true, false}) {
    std::vector<std::string> arguments{"-dsfpath", source, "-sfxpath",
                                       (root / "pkg.exe").string(), "-opwd", "abc$def"};
    if (commandLine) arguments.insert(arguments.begin(), "-cli");
    const auto result = Trevalin(arguments);
    EXPECT_EQ(result.exitCode, 82);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, ErrorLine()) << "no dialog message either";
    // The en dash reaches the UTF-8 log as U+2013.
    EXPECT_THAT(Log(), HasSubstr("Option \xE2\x80\x93opwd is not a valid password. "
                                 "\xE2\x80\x93opwd may only contain"));
    EXPECT_FALSE(fs::exists(root / "pkg.exe"));
  }
}

// A mistyped password option, and a value whose bytes are no text of the charset, end the run
// in both modes; the log says why without the value, and only its owner may read it.
TEST_F(TrevalinProgramTest, HostileValuesEndBothModesWithoutTheirText) {
  const std::string source = Sample();
  const struct {
    std::string name;
    std::vector<std::string> options;
    std::string reason;
  } cases[] = {
      {"mistyped password option", {"--pwd", "S3cretValue"},
       "Option --pwd looks like a password option but is none"},
      {"bytes that are no UTF-8", {"-user", "S3cretValue\xff"},
       "Byte 0xFF at position 12 cannot be read in the locale's character set"},
  };
  for (const auto& c : cases) {
    for (const bool commandLine : {true, false}) {
      SCOPED_TRACE(c.name + (commandLine ? " with -cli" : " in dialog mode"));
      std::vector<std::string> arguments{"-dsfpath", source, "-sfxpath", (root / "pkg.exe").string()};
      if (commandLine) arguments.insert(arguments.begin(), "-cli");
      arguments.insert(arguments.end(), c.options.begin(), c.options.end());
      const auto result = Trevalin(arguments);
      EXPECT_EQ(result.exitCode, 82);
      EXPECT_EQ(result.err, ErrorLine());
      EXPECT_THAT(Log(), HasSubstr(c.reason));
      EXPECT_THAT(Log(), Not(HasSubstr("S3cret")));
      EXPECT_EQ(fs::status(LogFile()).permissions(), fs::perms(0600));
      EXPECT_FALSE(fs::exists(root / "pkg.exe"));
    }
  }
}

// Cron and CI jobs run in the plain C locale: names beyond ASCII arrive as they were given.
TEST_F(TrevalinProgramTest, PlainLocaleKeepsNamesBeyondAscii) {
  const std::string source = Sample();
  environment["LC_ALL"] = "C";
  const fs::path package = root / "out" / "M\xC3\xBCnchen \xE6\x97\xA5.exe";
  const auto result = Trevalin({"-cli", "-mng", "yes", "-dsfpath", source, "-sfxpath", package.string()});
  ASSERT_EQ(result.exitCode, 0) << result.err << Log();
  EXPECT_TRUE(fs::is_regular_file(package));
  EXPECT_EQ(std::distance(fs::directory_iterator(root / "out"), fs::directory_iterator()), 1);
}

// The run removes its temporary package folder: a package asked for inside it is refused before
// anything is built, instead of a success that leaves no package.
TEST_F(TrevalinProgramTest, OutputInsideTheTemporaryPackageFolderIsRefused) {
  const std::string source = Sample();
  const fs::path package = root / "temp" / "Trevalin" / "pkg.exe";
  const auto result = Trevalin({"-cli", "-mng", "yes", "-dsfpath", source, "-sfxpath", package.string()});
  EXPECT_EQ(result.exitCode, 82);
  EXPECT_THAT(result.out, HasSubstr("Package generation failed."));
  EXPECT_THAT(Log(), HasSubstr("is inside the temporary package folder"));
  EXPECT_TRUE(TempIsEmpty());
}

TEST_F(TrevalinProgramTest, WithoutCliOrDisplayTheDialogCannotOpen) {
  const auto result = Trevalin({});
  EXPECT_EQ(result.exitCode, 82);
  EXPECT_EQ(result.out, "");
  EXPECT_THAT(result.err, HasSubstr("cannot show the dialog: no display"));
  const std::string log = Log();
  EXPECT_THAT(log, HasSubstr("About to process argument list..."));
  EXPECT_THAT(log, HasSubstr("Destination path:    is zero length"));
}

TEST_F(TrevalinProgramTest, FailedStepPrintsItsStatusLines) {
  const std::string source = Sample();
  fs::remove_all(fs::path(source) / "korxp");
  const struct {
    std::string name;
    std::vector<std::string> arguments;
    std::string reason;
  } cases[] = {
      {"selected component missing",
       {"-cli", "-mng", "yes", "-dsfpath", source, "-sfxpath", (root / "out" / "pkg.exe").string()},
       "One or more selected features or components are not available in source folder"},
      {"checks skipped with empty paths", {"-cli", "-nocheck"}, "Trevalin failed"},
  };
  for (const auto& c : cases) {
    const auto result = Trevalin(c.arguments);
    EXPECT_EQ(result.exitCode, 82) << c.name;
    EXPECT_EQ(result.out, kCopyFailedLines) << c.name;
    EXPECT_EQ(result.err, "") << c.name;
    EXPECT_THAT(Log(), HasSubstr(c.reason)) << c.name;
    EXPECT_TRUE(TempIsEmpty()) << c.name;
    EXPECT_FALSE(fs::exists(root / "out" / "pkg.exe")) << c.name;
  }
}

// The package's table of contents as the archiver lists it.
std::string PackageListing(const fs::path& package) {
  const auto listing = RunProgram(ProgramPath("7za") + "/7za", {"l", package.string()});
  EXPECT_EQ(listing.exitCode, 0) << listing.err;
  return listing.out;
}

TEST_F(TrevalinProgramTest, ManagedPackageIsBuilt) {
  const std::string source = Sample();
  fs::create_directories(root / "out");
  const auto result = Trevalin({"-cli", "-mng", "yes", "-s", "-dsfpath", source, "-sfxpath",
                                (root / "out").string()});
  ASSERT_EQ(result.exitCode, 0) << result.err << Log();
  EXPECT_EQ(result.out, kSuccessLines);
  EXPECT_THAT(result.err, Not(HasSubstr("Package generation")));
  const fs::path package = root / "out" / "VarnexEndpoint.exe";
  ASSERT_TRUE(fs::is_regular_file(package));
  const std::string listing = PackageListing(package);
  EXPECT_THAT(listing, HasSubstr("setup.vbs"));
  EXPECT_THAT(listing, HasSubstr("ZODEZODI/qmx/routing.cfg"));
  EXPECT_THAT(listing, HasSubstr("ZODEZODI/rootcert.pem"));
  EXPECT_THAT(listing, Not(HasSubstr("Retarget.exe")));
  EXPECT_FALSE(fs::exists(root / "out" / "trevalin_archive.7z"));
  EXPECT_TRUE(TempIsEmpty());
  EXPECT_THAT(Log(), HasSubstr("Trevalin completed successfully"));
}

TEST_F(TrevalinProgramTest, UnmanagedPackageCarriesRetargetAndNoClearPassword) {
  ASSERT_TRUE(fs::exists(ProgramPath("Retarget.exe")));
  const std::string source = Sample();
  std::string obfuscated;
  Obscurity::Obfuscation().Obscure(std::wstring(L"Upd4te-Secret"), obfuscated);
  const fs::path package = root / "out" / "pkg.exe";
  const auto result = Trevalin({"-cli", "-dsfpath", source, "-sfxpath", package.string(), "-updp",
                                "http://updates.example.com/varnex", "-user", "updater", "-opwd",
                                obfuscated});
  ASSERT_EQ(result.exitCode, 0) << result.err << Log();
  EXPECT_EQ(result.out, kSuccessLines);
  const std::string listing = PackageListing(package);
  EXPECT_THAT(listing, HasSubstr("Retarget.exe"));
  EXPECT_THAT(listing, Not(HasSubstr("rootcert.pem")));
  EXPECT_THAT(ReadBytes(package.string()), Not(HasSubstr("Upd4te-Secret")));
  EXPECT_THAT(Log(), Not(HasSubstr("Upd4te-Secret")));
  EXPECT_TRUE(TempIsEmpty());
}

// With -launcher native the launcher and its data file take the script's place, and the
// configuration block names the launcher.
TEST_F(TrevalinProgramTest, NativeLauncherPackageCarriesTheLauncherInsteadOfTheScript) {
  if (!fs::exists(ProgramPath("TrevalinLauncher.exe"))) {
    GTEST_SKIP() << "the Windows programs are not built";
  }
  const std::string source = Sample();
  std::string obfuscated;
  Obscurity::Obfuscation().Obscure(std::wstring(L"Upd4te-Secret"), obfuscated);
  const fs::path package = root / "out" / "pkg.exe";
  const auto result = Trevalin({"-cli", "-launcher", "native", "-dsfpath", source, "-sfxpath",
                                package.string(), "-updp", "http://updates.example.com/varnex",
                                "-user", "updater", "-opwd", obfuscated});
  ASSERT_EQ(result.exitCode, 0) << result.err << Log();
  EXPECT_EQ(result.out, kSuccessLines);
  const std::string listing = PackageListing(package);
  EXPECT_THAT(listing, HasSubstr("TrevalinLauncher.exe"));
  EXPECT_THAT(listing, HasSubstr("TrevalinLauncher.txt"));
  EXPECT_THAT(listing, HasSubstr("Retarget.exe"));
  EXPECT_THAT(listing, Not(HasSubstr("setup.vbs")));
  const std::string bytes = ReadBytes(package.string());
  EXPECT_THAT(bytes, HasSubstr("\r\nExecuteFile=\"TrevalinLauncher.exe\"\r\n"));
  EXPECT_THAT(bytes, Not(HasSubstr("Upd4te-Secret")));
  EXPECT_THAT(Log(), HasSubstr("Launcher set to native"));
  EXPECT_THAT(Log(), Not(HasSubstr("Upd4te-Secret")));
  EXPECT_TRUE(TempIsEmpty());
}

// A log that every reader can use: the byte-order mark, whole UTF-8 lines ending in CR LF, and
// no zero bytes (what two runs writing over each other leave).
::testing::AssertionResult LogIsValid(const std::string& log) {
  if (log.compare(0, 3, "\xEF\xBB\xBF") != 0) return ::testing::AssertionFailure() << "no BOM";
  if (log.find('\0') != std::string::npos) return ::testing::AssertionFailure() << "zero byte";
  if (log.size() > 3 && log.compare(log.size() - 2, 2, "\r\n") != 0) {
    return ::testing::AssertionFailure() << "last line cut short";
  }
  for (std::size_t i = 3; i < log.size();) {
    const auto byte = static_cast<unsigned char>(log[i]);
    const std::size_t length = byte < 0x80 ? 1 : (byte >> 5) == 6 ? 2 : (byte >> 4) == 14 ? 3
                               : (byte >> 3) == 30 ? 4 : 0;
    if (length == 0 || i + length > log.size()) {
      return ::testing::AssertionFailure() << "not UTF-8 at byte " << i;
    }
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(log[i + k]) >> 6) != 2) {
        return ::testing::AssertionFailure() << "not UTF-8 at byte " << i;
      }
    }
    i += length;
  }
  return ::testing::AssertionSuccess();
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// What a run makes in an output folder besides the package: the intermediate archive's folder
// and partial packages.
std::vector<std::string> RunLeftovers(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".trevalin_archive-") == 0 || name.find(".partial-") != std::string::npos) {
      names.push_back(name);
    }
  }
  return names;
}

// The names in a folder, sorted.
std::vector<std::string> Entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A copy of the program beside an archiver that runs the real one unless a switch file beside
// it says otherwise: "hang" writes part of an archive and waits to be stopped, "slow" waits a
// second first, "swap" replaces the temporary package folder first. Its process id goes to
// "pid" once the partial archive is there.
class SeparateProgramTest : public TrevalinProgramTest {
 protected:
  void SetUp() override {
    fs::create_directories(ArchiverFolder());
    fs::copy_file(ProgramPath("trevalin"), root / "bin" / "trevalin");
    fs::permissions(root / "bin" / "trevalin", fs::owner_all);
    UseModule();
    testkit::WriteBytes(ArchiverFolder() / "7za",
        "#!/bin/sh\n"
        "here=\"$(dirname \"$0\")\"\n"
        "for a; do case \"$a\" in *.7z) archive=\"$a\";; esac; done\n"
        "if [ -e \"$here/slow\" ]; then sleep 1; fi\n"
        "if [ -e \"$here/swap\" ]; then mv \"$TEMP/Trevalin\" \"$TEMP/Trevalin.old\" && "
        "mkdir \"$TEMP/Trevalin\"; fi\n"
        "if [ -e \"$here/hang\" ]; then printf partial > \"$archive\"; "
        "echo $$ > \"$here/pid.tmp\"; mv \"$here/pid.tmp\" \"$here/pid\"; "
        "exec sleep 600; fi\n"
        "exec '" + ProgramPath("7za") + "/7za' \"$@\"\n");
    fs::permissions(ArchiverFolder() / "7za", fs::owner_all);
  }

  fs::path ArchiverFolder() const { return root / "bin" / "7za"; }
  void Switch(const std::string& name, bool on) {
    if (on) {
      testkit::WriteBytes(ArchiverFolder() / name, "");
    } else {
      fs::remove(ArchiverFolder() / name);
    }
  }
  // The real self-extractor module, or a named pipe in its place that holds the join up at
  // its first source until someone opens the pipe for writing.
  void UseModule(bool blocking = false) {
    const fs::path module = ArchiverFolder() / "7zSD.sfx";
    fs::remove(module);
    if (blocking) {
      ASSERT_EQ(mkfifo(module.c_str(), 0600), 0);
    } else {
      fs::copy_file(ProgramPath("7za") + "/7zSD.sfx", module);
    }
  }

  pid_t Start(const std::vector<std::string>& arguments, const fs::path& out,
              const fs::path& err) {
    return testkit::StartProgram((root / "bin" / "trevalin").string(), arguments, environment,
                                 "/dev/null", out.string(), err.string());
  }

  static int Wait(pid_t pid) { return testkit::WaitForProgram(pid); }

  // Waits until ready() holds, then sends the signal (0: none). A program that never gets there is
  // killed after a minute rather than hang the test. False when it ended first.
  static bool SignalWhen(pid_t pid, int signalNumber, const std::function<bool()>& ready) {
    for (int polls = 0; !ready(); ++polls) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) return false;
      if (polls == 6000) {
        kill(pid, SIGKILL);
        return false;
      }
      usleep(10000);
    }
    return kill(pid, signalNumber) == 0;
  }
};

// Every way out of a run started at an output folder that holds an earlier package: nothing of
// the run may stay behind once the next run is done, the archiver never outlives the program
// and the earlier package survives a failed run.
TEST_F(SeparateProgramTest, InterruptedOrKilledRunLeavesNothingBehind) {
  const std::string source = Sample();
  const fs::path outFolder = root / "out";
  const fs::path package = outFolder / "pkg.exe";
  const std::vector<std::string> arguments{"-cli", "-mng", "yes", "-dsfpath", source, "-sfxpath",
                                           package.string()};
  enum Stage { kArchiving, kJoining };
  const struct {
    int signalNumber;
    Stage stage;
    int exitCode;
  } cases[] = {
      {SIGINT, kArchiving, 82},  {SIGTERM, kArchiving, 82}, {SIGHUP, kArchiving, 82},
      {SIGQUIT, kArchiving, 82}, {SIGKILL, kArchiving, 137}, {SIGHUP, kJoining, 82},
      {SIGKILL, kJoining, 137},
  };
  for (const auto& c : cases) {
    const std::string what = std::string(strsignal(c.signalNumber)) +
                             (c.stage == kArchiving ? " while archiving" : " while joining");
    SCOPED_TRACE(what);
    testkit::WriteBytes(package, "earlier package");
    fs::remove(ArchiverFolder() / "pid");
    Switch("hang", c.stage == kArchiving);
    UseModule(c.stage == kJoining);
    const pid_t pid = Start(arguments, root / "stdout.txt", root / "stderr.txt");
    ASSERT_GT(pid, 0);
    const bool signalled = SignalWhen(pid, c.signalNumber, [&] {
      if (c.stage == kArchiving) return fs::exists(ArchiverFolder() / "pid");
      for (const auto& name : RunLeftovers(outFolder)) {
        if (name.find(".partial-") != std::string::npos) return true;
      }
      return false;
    });
    if (signalled && c.stage == kJoining && c.signalNumber != SIGKILL) {
      // Lets the held-up join go on, so that it sees the stop request.
      // The join may not have opened the pipe yet: opening it for writing succeeds once it has.
      for (int tries = 0; tries < 1000; ++tries) {
        const int pipe = open((ArchiverFolder() / "7zSD.sfx").c_str(), O_WRONLY | O_NONBLOCK);
        if (pipe >= 0) {
          close(pipe);
          break;
        }
        usleep(10000);
      }
    }
    EXPECT_TRUE(signalled);
    EXPECT_EQ(Wait(pid), c.exitCode);
    if (c.stage == kArchiving) {
      const pid_t archiver = std::stoi(ReadBytes((ArchiverFolder() / "pid").string()));
      EXPECT_TRUE(ProcessEnds(archiver)) << "the archiver outlived the program";
    }
    EXPECT_EQ(ReadBytes(package.string()), "earlier package");
    if (c.exitCode == 82) {
      EXPECT_EQ(Entries(outFolder), std::vector<std::string>{"pkg.exe"});
      EXPECT_TRUE(TempIsEmpty());
      EXPECT_THAT(Log(), HasSubstr("Trevalin failed"));
    }
    EXPECT_TRUE(LogIsValid(Log()));

    // The next run finds what a killed run left, removes it and says so.
    Switch("hang", false);
    UseModule();
    const auto next = RunProgram((root / "bin" / "trevalin").string(), arguments, "", environment);
    EXPECT_EQ(next.exitCode, 0) << next.err << Log();
    const std::string log = Log();
    EXPECT_EQ(Count(log, "left by an interrupted earlier run"),
              c.signalNumber == SIGKILL ? (c.stage == kArchiving ? 2u : 3u) : 0u) << log;
    EXPECT_EQ(Entries(outFolder), std::vector<std::string>{"pkg.exe"});
    EXPECT_TRUE(TempIsEmpty());
    EXPECT_THAT(PackageListing(package), HasSubstr("setup.vbs"));
    EXPECT_TRUE(LogIsValid(log));
  }
}

// Two runs started together with the same TEMP and log, into one output folder or two: both
// build their package, each run's lines are in the log, a file of the user's named like the
// intermediate archive is left alone.
TEST_F(SeparateProgramTest, TwoRunsAtOnceBothBuildTheirPackage) {
  const std::string source = Sample();
  Switch("slow", true);
  const struct {
    const char* what;
    fs::path first;
    fs::path second;
  } cases[] = {
      {"one output folder", root / "shared" / "a.exe", root / "shared" / "b.exe"},
      {"two output folders", root / "one" / "pkg.exe", root / "two" / "pkg.exe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const fs::path& package : {c.first, c.second}) {
      testkit::WriteBytes(package.parent_path() / "trevalin_archive.7z", "the user's own");
    }
    const pid_t first = Start({"-cli", "-mng", "yes", "-dsfpath", source, "-sfxpath",
                               c.first.string()},
                              root / "out1.txt", root / "err1.txt");
    const pid_t second = Start({"-cli", "-mng", "yes", "-dsfpath", source, "-sfxpath",
                                c.second.string()},
                               root / "out2.txt", root / "err2.txt");
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    EXPECT_EQ(Wait(first), 0) << ReadBytes((root / "err1.txt").string());
    EXPECT_EQ(Wait(second), 0) << ReadBytes((root / "err2.txt").string());
    const std::string log = Log();
    EXPECT_TRUE(LogIsValid(log));
    EXPECT_EQ(Count(log, "*** Starting packaging process ***"), 2u) << log;
    EXPECT_EQ(Count(log, "Trevalin completed successfully"), 2u) << log;
    for (const fs::path& package : {c.first, c.second}) {
      EXPECT_THAT(PackageListing(package), HasSubstr("setup.vbs"));
      EXPECT_THAT(RunLeftovers(package.parent_path()), ::testing::IsEmpty());
      EXPECT_EQ(ReadBytes((package.parent_path() / "trevalin_archive.7z").string()),
                "the user's own");
    }
    EXPECT_TRUE(TempIsEmpty());
  }
}

// A run that finds the temporary folder in use says so, makes nothing until it is free and then
// builds; a stop while it waits ends it.
TEST_F(SeparateProgramTest, RunWaitsForTheRunUsingTheTemporaryFolder) {
  const std::string source = Sample();
  const fs::path package = root / "out" / "pkg.exe";
  const fs::path err = root / "stderr.txt";
  for (const bool stopWhileWaiting : {false, true}) {
    SCOPED_TRACE(stopWhileWaiting ? "stopped while waiting" : "waits its turn");
    fs::remove(package);
    std::optional<platform::RunLock> other(std::in_place);
    std::string error;
    ASSERT_TRUE(other->Open((root / "temp" / "Trevalin.lock").string(), error)) << error;
    ASSERT_TRUE(other->Acquire(nullptr));
    const pid_t pid = Start({"-cli", "-mng", "yes", "-dsfpath", source, "-sfxpath",
                             package.string()},
                            root / "stdout.txt", err);
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(SignalWhen(pid, stopWhileWaiting ? SIGTERM : 0, [&] {
      return ReadBytes(err.string()).find("Another Trevalin run is using " +
                                          (root / "temp" / "Trevalin").string() +
                                          "; waiting for it to finish...") != std::string::npos;
    }));
    EXPECT_FALSE(fs::exists(root / "temp" / "Trevalin"));
    other.reset();
    EXPECT_EQ(Wait(pid), stopWhileWaiting ? 82 : 0);
    EXPECT_EQ(fs::exists(package), !stopWhileWaiting);
    EXPECT_TRUE(TempIsEmpty());
    EXPECT_TRUE(LogIsValid(Log()));
  }
}

// The temporary package folder replaced while the archiver runs: the run fails rather than
// pack or remove what it did not make.
TEST_F(SeparateProgramTest, TemporaryFolderReplacedDuringTheRunFailsIt) {
  const std::string source = Sample();
  Switch("swap", true);
  const fs::path package = root / "out" / "pkg.exe";
  testkit::WriteBytes(package, "earlier package");
  const auto result = RunProgram((root / "bin" / "trevalin").string(),
                                 {"-cli", "-mng", "yes", "-dsfpath", source, "-sfxpath",
                                  package.string()},
                                 "", environment);
  EXPECT_EQ(result.exitCode, 82);
  EXPECT_THAT(Log(), HasSubstr("was replaced or moved during the run"));
  EXPECT_EQ(ReadBytes(package.string()), "earlier package");
  EXPECT_EQ(Entries(root / "out"), std::vector<std::string>{"pkg.exe"});
  EXPECT_TRUE(LogIsValid(Log()));
}

// A TEMP that another user could change is refused before anything is copied.
TEST_F(TrevalinProgramTest, TemporaryFolderOthersControlIsRefused) {
  const std::string source = Sample();
  const fs::path package = root / "out" / "pkg.exe";
  testkit::WriteBytes(package, "earlier package");
  const struct {
    const char* what;
    uid_t owner;  // 0: the running user
    mode_t mode;
    std::string reason;
  } cases[] = {
      {"another user's folder", 65534, 0755, "belongs to another user"},
      {"writable by all without the sticky bit", 0, 0777, "may be written by other users"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path temp = root / (std::string("temp-") + std::to_string(c.owner) +
                                  std::to_string(c.mode));
    fs::create_directories(temp);
    ASSERT_EQ(chmod(temp.c_str(), c.mode), 0);
    if (c.owner != 0) {
      if (geteuid() != 0) {
        std::cout << "[  SKIPPED ] " << c.what << ": only root can give a folder to another user\n";
        continue;
      }
      ASSERT_EQ(chown(temp.c_str(), c.owner, c.owner), 0);
    }
    environment["TEMP"] = temp.string();
    const auto result = Trevalin({"-cli", "-mng", "yes", "-dsfpath", source, "-sfxpath",
                                  package.string()});
    EXPECT_EQ(result.exitCode, 82);
    EXPECT_THAT(result.err, HasSubstr("Refusing the temporary folder: " + temp.string()));
    EXPECT_THAT(result.err, HasSubstr(c.reason));
    EXPECT_TRUE(fs::is_empty(temp)) << "nothing may be made in it";
    EXPECT_THAT(Log(), Not(HasSubstr("Copying directory from:")));
    EXPECT_EQ(ReadBytes(package.string()), "earlier package");
    EXPECT_TRUE(LogIsValid(Log()));
  }
  // The same folder with the sticky bit, as a shared temporary folder has it, is used.
  const fs::path shared = root / "shared-temp";
  fs::create_directories(shared);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  environment["TEMP"] = shared.string();
  const auto result = Trevalin({"-cli", "-mng", "yes", "-dsfpath", source, "-sfxpath",
                                package.string()});
  EXPECT_EQ(result.exitCode, 0) << Log();
}

// An output path ending in "/" that names no folder yet: the join has no file to write, and the
// intermediate archive goes with the failed step.
TEST_F(TrevalinProgramTest, OutputPathEndingInASlashLeavesNoArchive) {
  const std::string source = Sample();
  const auto result = Trevalin({"-cli", "-mng", "yes", "-dsfpath", source, "-sfxpath",
                                (root / "new" / "x").string() + "/"});
  EXPECT_EQ(result.exitCode, 82);
  EXPECT_THAT(Log(), HasSubstr("Failed to create final self-extracting archive"));
  EXPECT_EQ(Entries(root / "new"), std::vector<std::string>{"x"});
  EXPECT_TRUE(fs::is_empty(root / "new" / "x"));
  EXPECT_TRUE(TempIsEmpty());
  EXPECT_TRUE(LogIsValid(Log()));
}

// Mounts a small file system for one test; only root may.
class SmallFileSystem {
 public:
  SmallFileSystem(const fs::path& at, const std::string& size) : at_(at) {
    fs::create_directories(at);
    const auto result = RunProgram("/bin/mount", {"-t", "tmpfs", "-o", "size=" + size, "tmpfs",
                                                  at.string()});
    mounted_ = result.exitCode == 0;
    error_ = result.err;
  }
  ~SmallFileSystem() {
    if (mounted_) RunProgram("/bin/umount", {at_.string()});
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;
  bool Mounted() const { return mounted_; }
  const std::string& Error() const { return error_; }

 private:
  fs::path at_;
  bool mounted_ = false;
  std::string error_;
};

// An output folder with room for the archive but not for the package beside it: the join fails,
// the archive goes, the earlier package stays.
TEST_F(TrevalinProgramTest, FullOutputFileSystemKeepsTheEarlierPackage) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can mount the small file system";
  tools::SampleOptions options;
  options.bulkFiles = 1;
  options.bulkBytes = 1200 * 1024;
  options.incompressiblePercent = 100;
  const std::string source = tools::WriteSampleDistribution((root / "sample").string(), options);
  SmallFileSystem small(root / "small", "2m");
  if (!small.Mounted()) GTEST_SKIP() << "cannot mount a small file system: " << small.Error();
  const fs::path package = root / "small" / "pkg.exe";
  testkit::WriteBytes(package, "earlier package");
  const auto result = Trevalin({"-cli", "-mng", "yes", "-dsfpath", source, "-sfxpath",
                                package.string()});
  EXPECT_EQ(result.exitCode, 82);
  const std::string log = Log();
  EXPECT_THAT(log, HasSubstr("Successfully invoked archiver tool"));
  EXPECT_THAT(log, HasSubstr("Failed to create final self-extracting archive"));
  EXPECT_EQ(ReadBytes(package.string()), "earlier package");
  EXPECT_EQ(Entries(root / "small"), std::vector<std::string>{"pkg.exe"});
  EXPECT_TRUE(TempIsEmpty());
  EXPECT_TRUE(LogIsValid(log));
}

}  // namespace

namespace {

// The items of a package as the archiver lists them, in path order: path, size, attributes and
// CRC of each. How they are packed and when they were written may differ between equal packages.
std::vector<std::string> PackageItems(const fs::path& package) {
  const auto listing =
      RunProgram(ProgramPath("7za") + "/7za", {"l", "-slt", package.string()});
  EXPECT_EQ(listing.exitCode, 0) << listing.err;
  std::vector<std::string> items;
  std::istringstream lines(listing.out.substr(std::min(listing.out.find("\n----------\n"),
                                                       listing.out.size())));
  std::string line;
  std::string item;
  while (std::getline(lines, line)) {
    if (line.empty()) {
      if (!item.empty()) items.push_back(item);
      item.clear();
    } else if (line.rfind("Path = ", 0) == 0 || line.rfind("Size = ", 0) == 0 ||
               line.rfind("Attributes = ", 0) == 0 || line.rfind("CRC = ", 0) == 0 ||
               line.rfind("Folder = ", 0) == 0) {
      item += line + "; ";
    }
  }
  if (!item.empty()) items.push_back(item);
  std::sort(items.begin(), items.end());
  return items;
}

// Every file of a package as extracted, by path, with its bytes.
std::map<std::string, std::string> Extracted(const fs::path& package, const fs::path& folder) {
  const auto extraction = RunProgram(ProgramPath("7za") + "/7za",
                                     {"x", "-y", "-o" + folder.string(), package.string()});
  EXPECT_EQ(extraction.exitCode, 0) << extraction.err;
  std::map<std::string, std::string> files;
  for (fs::recursive_directory_iterator it(folder), end; it != end; ++it) {
    const std::string relative = it->path().string().substr(folder.string().size());
    files[relative] = fs::is_regular_file(it->path()) ? ReadBytes(it->path().string()) : "<folder>";
  }
  return files;
}

// Runs with the archive cache in the test's own cache folder.
class ArchiveCacheProgramTest : public TrevalinProgramTest {
 protected:
  fs::path CacheFolder() const { return root / "cache" / "trevalin"; }
  std::vector<std::string> CacheEntries() const {
    return fs::exists(CacheFolder()) ? Entries(CacheFolder()) : std::vector<std::string>();
  }
  testkit::ProgramResult Build(const std::string& source, const std::string& package,
                               const std::string& location,
                               std::vector<std::string> extra = {}) {
    std::vector<std::string> arguments = {"-cli", "-dsfpath", source, "-sfxpath",
                                          (root / "out" / package).string(), "-updp", location};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    const auto result = Trevalin(arguments);
    EXPECT_EQ(result.exitCode, 0) << result.err << Log();
    EXPECT_EQ(result.out, kSuccessLines);
    return result;
  }
};

// A second package from the same distribution reuses the first one's archive and holds the same
// items with the same contents as a package built afresh.
TEST_F(ArchiveCacheProgramTest, WarmBuildEqualsAFreshBuildItemByItem) {
  const std::string source = Sample();
  Build(source, "first.exe", "http://updates.example.com/first");
  EXPECT_THAT(Log(), HasSubstr("Kept the archive in the archive cache as"));
  ASSERT_EQ(CacheEntries().size(), 1u);
  struct stat status {};
  ASSERT_EQ(::stat(CacheFolder().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0700u);

  Build(source, "warm.exe", "http://updates.example.com/second");
  const std::string warmLog = Log();
  EXPECT_THAT(warmLog, HasSubstr("Reusing the cached archive"));
  EXPECT_THAT(warmLog, HasSubstr("\"u\""));
  EXPECT_THAT(warmLog, HasSubstr("Successfully invoked archiver tool"));
  EXPECT_THAT(warmLog, HasSubstr("Successfully removed trevalin_archive.7z"));

  Build(source, "fresh.exe", "http://updates.example.com/second", {"-nocache"});
  EXPECT_THAT(Log(), HasSubstr("Archive cache not used: -nocache given"));
  EXPECT_THAT(Log(), Not(HasSubstr("Reusing the cached archive")));
  EXPECT_EQ(CacheEntries().size(), 1u);

  const auto warmItems = PackageItems(root / "out" / "warm.exe");
  EXPECT_EQ(warmItems, PackageItems(root / "out" / "fresh.exe"));
  EXPECT_NE(warmItems, PackageItems(root / "out" / "first.exe"));  // setup.vbs differs
  const auto warmFiles = Extracted(root / "out" / "warm.exe", root / "x-warm");
  EXPECT_EQ(warmFiles, Extracted(root / "out" / "fresh.exe", root / "x-fresh"));
  EXPECT_THAT(warmFiles.at("/setup.vbs"), HasSubstr("second"));
  EXPECT_TRUE(TempIsEmpty());
  EXPECT_TRUE(RunLeftovers(root / "out").empty());
}

TEST_F(ArchiveCacheProgramTest, ChangedDistributionIsArchivedAfresh) {
  const std::string source = Sample();
  Build(source, "first.exe", "http://updates.example.com/first");
  std::string marker = ReadBytes(source + "/dsfsync.upd");
  ASSERT_FALSE(marker.empty());
  marker[0] ^= 1;
  testkit::WriteBytes(source + "/dsfsync.upd", marker);
  Build(source, "second.exe", "http://updates.example.com/first");
  EXPECT_THAT(Log(), Not(HasSubstr("Reusing the cached archive")));
  EXPECT_THAT(Log(), HasSubstr("Kept the archive in the archive cache as"));
  EXPECT_EQ(CacheEntries().size(), 2u);
}

TEST_F(ArchiveCacheProgramTest, DamagedEntryIsDiscardedAndTheBuildGoesOnAfresh) {
  const std::string source = Sample();
  Build(source, "first.exe", "http://updates.example.com/first");
  ASSERT_EQ(CacheEntries().size(), 1u);
  const fs::path entry = CacheFolder() / CacheEntries()[0];
  fs::resize_file(entry, fs::file_size(entry) / 2);
  Build(source, "second.exe", "http://updates.example.com/second");
  EXPECT_THAT(Log(), HasSubstr("Discarded the damaged cached archive"));
  EXPECT_THAT(Log(), Not(HasSubstr("Reusing the cached archive")));
  EXPECT_THAT(Log(), HasSubstr("Kept the archive in the archive cache as"));
  EXPECT_THAT(Extracted(root / "out" / "second.exe", root / "x").at("/setup.vbs"),
              HasSubstr("second"));
  // The entry kept in its place is sound.
  Build(source, "third.exe", "http://updates.example.com/third");
  EXPECT_THAT(Log(), HasSubstr("Reusing the cached archive"));
  EXPECT_EQ(CacheEntries().size(), 1u);
}

TEST_F(ArchiveCacheProgramTest, UnusableCacheFolderMeansAFreshBuildAndOneLineWhy) {
  const std::string source = Sample();
  fs::create_directories(root / "elsewhere");
  fs::create_directories(root / "cache");
  fs::create_symlink(root / "elsewhere", CacheFolder());
  Build(source, "first.exe", "http://updates.example.com/first");
  EXPECT_EQ(Count(Log(), "Archive cache not used:"), 1u);
  EXPECT_THAT(Log(), HasSubstr("is a symbolic link"));
  EXPECT_TRUE(Entries(root / "elsewhere").empty());
}

}  // namespace
