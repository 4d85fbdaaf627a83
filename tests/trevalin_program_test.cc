// The packaging tool as a program: information requests, failed checks, failed and successful
// command-line builds, an invalid obfuscated password in both modes, and interrupted builds.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include <boost/filesystem.hpp>

#include "obfuscation/obscurity/obfuscation.h"
#include "testkit/run_program.h"
#include "testkit/scratch_folder.h"
#include "tools/sample_distribution.h"

extern char** environ;

namespace {

namespace fs = boost::filesystem;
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
  // Nothing of a run may stay in TEMP.
  bool TempIsEmpty() const { return fs::is_empty(root / "temp"); }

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

// A copy of the program beside an archiver that writes part of an archive and then waits to be
// stopped, so that a signal always arrives while the archiver runs.
class InterruptedRunTest : public TrevalinProgramTest {
 protected:
  void SetUp() override {
    const fs::path bin = root / "bin";
    fs::create_directories(bin / "7za");
    fs::copy_file(ProgramPath("trevalin"), bin / "trevalin");
    fs::permissions(bin / "trevalin", fs::owner_all);
    std::ofstream archiver((bin / "7za" / "7za").string());
    // The archive to write is the last argument but one.
    archiver << "#!/bin/sh\neval \"archive=\\${$(($# - 1))}\"\nmkdir -p \"$(dirname \"$archive\")\"\n"
                "printf 'partial' > \"$archive\"\nexec sleep 600\n";
    archiver.close();
    fs::permissions(bin / "7za" / "7za", fs::owner_all);
  }

  // Starts the copy, waits until the archiver has begun its archive, sends the signal and
  // answers the exit code.
  int RunAndSignal(const std::vector<std::string>& arguments, int signalNumber,
                   const fs::path& archive, const fs::path& out) {
    std::vector<std::string> strings{(root / "bin" / "trevalin").string()};
    strings.insert(strings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& s : strings) argv.push_back(s.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStrings;
    for (char** e = environ; *e != nullptr; ++e) envStrings.push_back(*e);
    for (const auto& [key, value] : environment) envStrings.push_back(key + "=" + value);
    std::vector<char*> envp;
    for (auto& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    // A program that never gets to the archiver is stopped after a minute rather than hang.
    for (int polls = 0; !fs::exists(archive); ++polls) {
      if (waitpid(pid, &status, WNOHANG) == pid) return -2;  // ended before the archiver ran
      if (polls == 6000) {
        signalNumber = SIGKILL;
        break;
      }
      usleep(10000);
    }
    kill(pid, signalNumber);
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
};

TEST_F(InterruptedRunTest, SignalStopsTheArchiverAndLeavesNothingBehind) {
  const std::string source = Sample();
  for (const int signalNumber : {SIGINT, SIGTERM}) {
    const fs::path archive = root / "out" / "trevalin_archive.7z";
    const fs::path out = root / "stdout.txt";
    const int exitCode = RunAndSignal({"-cli", "-mng", "yes", "-dsfpath", source, "-sfxpath",
                                       (root / "out" / "pkg.exe").string()},
                                      signalNumber, archive, out);
    EXPECT_EQ(exitCode, 82) << signalNumber << Log();
    EXPECT_EQ(ReadBytes(out.string()),
              "Establishing package components to transfer...\n"
              "Copying package data and Retarget tool to local machine...\n"
              "Creating setup configuration script...\n"
              "Creating the final self-extracting archive...\n"
              "Cleaning up package components from local machine...\n"
              "Package generation failed. See log for details.\n")
        << signalNumber;
    EXPECT_FALSE(fs::exists(archive)) << signalNumber;
    EXPECT_FALSE(fs::exists(root / "out" / "pkg.exe")) << signalNumber;
    EXPECT_TRUE(TempIsEmpty()) << signalNumber;
  }
}

}  // namespace
