// The launcher's steps with a recording stand-in for the program starts: real folders and files
// in a scratch folder, every started command line read back by the Windows rules.
#include "launcher/launcher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "launcher/launcher_data.h"
#include "platform/windows_command_line.h"
#include "testkit/scratch_folder.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::Not;

struct Started {
  std::string program;  // the file name
  std::vector<std::wstring> arguments;
  bool markerPresent;
  bool copied;  // the package's files were in the working folder
};

// Records program starts instead of making them. Each Run splits the command line back by the
// Windows rules, notes the working folder's state at that moment, and answers the exit code set
// for the program's file name.
class RecordingSystem : public ILauncherSystem {
 public:
  explicit RecordingSystem(fs::path working) : working_(std::move(working)) {}

  bool Run(const fs::path& program, const std::wstring& commandLine, std::uint32_t& exitCode,
           std::wstring& error) override {
    // The first element must be the program path itself; dropping it leaves only the arguments
    // after it.
    std::vector<std::wstring> split = platform::SplitWindowsCommandLine(commandLine);
    EXPECT_EQ(split.at(0), program.wstring());
    split.erase(split.begin());
    const std::string name = program.filename().string();
    events.push_back("run " + name);
    // Marker and copied package are looked for at each start, which shows the launcher has both in
    // place before the first run and keeps them through every run.
    started.push_back({name, split, fs::exists(working_ / kMarkerName),
                       fs::exists(working_ / "ZODEZODI/setup.exe")});
    const auto code = exitCodes.find(name);
    // A negative entry makes the start fail, as when the program cannot be started.
    if (code != exitCodes.end() && code->second < 0) {
      error = L"cannot start";
      return false;
    }
    // A program with no entry ends with 0.
    exitCode = code == exitCodes.end() ? 0 : static_cast<std::uint32_t>(code->second);
    return true;
  }
  void Wait(unsigned milliseconds) override {
    events.push_back("wait " + std::to_string(milliseconds));
  }

  std::map<std::string, long> exitCodes;  // by program file name; negative: cannot start
  std::vector<std::string> events;
  std::vector<Started> started;

 private:
  fs::path working_;
};

class LauncherTest : public testing::Test {
 protected:
  LauncherTest() {
    fs::create_directories(own_ / "ZODEZODI");
    fs::create_directories(temp_);
    Write(own_ / "ZODEZODI/setup.exe", "setup");
    Write(own_ / "Retarget.exe", "retarget");
    // The setup options include embedded quotes and a trailing backslash, which command-line
    // quoting must keep, and one secret value the log must hide.
    data_.setupArguments = {{L"-zap"}, {L"R"}, {L"-g"}, {L"Sales \"Team\" \\"},
                            {L"-opwd"}, {L"c2VjcmV0IHRleHQ=", true}};
    // Two runs with waits of 45000 and 500 milliseconds; the second carries an empty secret
    // argument that must still reach Retarget as an empty argument.
    data_.retargetRuns = {
        {45000, {{L"http://updates.example/varnex"}, {L"alice"}, {L"QUJDRA==", true}, {L"0"}}},
        {500, {{L"\\\\srv\\share dir\\"}, {L"bob"}, {L"", true}, {L"1"}}}};
    data_.removeRetarget = true;
  }

  static void Write(const fs::path& file, const std::string& bytes) {
    // The testkit helpers take boost paths, so the standard path is passed through its string.
    testkit::WriteBytes(boost::filesystem::path(file.string()), bytes);
  }
  static std::string Read(const fs::path& file) {
    return testkit::ReadBytes(boost::filesystem::path(file.string()));
  }

  // The default package arguments hold a blank and percent signs; both must reach the setup
  // program literally.
  std::uint32_t Launch(const std::vector<std::wstring>& ownArguments = {L"first arg", L"%x%"}) {
    Write(own_ / kLauncherDataName, FormatLauncherData(data_));
    return RunLauncher(system_, own_, temp_, ownArguments);
  }

  std::string Log() const { return Read(working_ / kLogName); }

  testkit::ScratchFolder scratch_;
  fs::path own_ = fs::path(scratch_.path().string()) / "7zS0001";
  fs::path temp_ = fs::path(scratch_.path().string()) / "Temp";
  fs::path working_ = temp_ / kWorkingFolderName;
  LauncherData data_;
  // Declared after working_, so the recorder gets the finished path, since members are built in
  // declaration order.
  RecordingSystem system_{working_};
};

TEST_F(LauncherTest, RunsSetupThenRetargetFromTheWorkingFolderAndCleansUp) {
  // What an earlier run left without its marker goes.
  Write(working_ / "stale.txt", "old");
  EXPECT_EQ(Launch(), 0u);

  // Setup first, then each wait before its Retarget run, in the data's order.
  EXPECT_EQ(system_.events, (std::vector<std::string>{"run setup.exe", "wait 45000",
                                                      "run Retarget.exe", "wait 500",
                                                      "run Retarget.exe"}));
  ASSERT_EQ(system_.started.size(), 3u);
  EXPECT_EQ(system_.started[0].arguments,
            (std::vector<std::wstring>{L"-zap", L"R", L"-g", L"Sales \"Team\" \\", L"-opwd",
                                       L"c2VjcmV0IHRleHQ=", L"first arg", L"%x%"}));
  EXPECT_EQ(system_.started[1].arguments,
            (std::vector<std::wstring>{L"http://updates.example/varnex", L"alice", L"QUJDRA==",
                                       L"0"}));
  EXPECT_EQ(system_.started[2].arguments,
            (std::vector<std::wstring>{L"\\\\srv\\share dir\\", L"bob", L"", L"1"}));
  for (const Started& s : system_.started) {
    EXPECT_TRUE(s.markerPresent) << s.program;
    EXPECT_TRUE(s.copied) << s.program;
  }

  // After the runs the stale file, the copied Retarget.exe and the marker are gone, the copied
  // setup program stays, and the package's own data file is left in place.
  EXPECT_FALSE(fs::exists(working_ / "stale.txt"));
  EXPECT_FALSE(fs::exists(working_ / "Retarget.exe"));
  EXPECT_FALSE(fs::exists(working_ / kMarkerName));
  EXPECT_EQ(Read(working_ / "ZODEZODI/setup.exe"), "setup");
  EXPECT_TRUE(fs::exists(own_ / kLauncherDataName));

  const std::string log = Log();
  EXPECT_THAT(log, HasSubstr("Starting the setup program: \""));
  // The secret option shows as <password>; "first arg" is quoted for its blank while %x% is
  // written unquoted.
  EXPECT_THAT(log, HasSubstr("-opwd <password> \"first arg\" %x%\r\n"));
  EXPECT_THAT(log, HasSubstr("the setup program ended with exit code 0\r\n"));
  EXPECT_THAT(log, HasSubstr("Retarget ended with exit code 0\r\n"));
  EXPECT_THAT(log, HasSubstr("Launcher ends with exit code 0\r\n"));
  EXPECT_THAT(log, Not(HasSubstr("c2VjcmV0IHRleHQ=")));
  EXPECT_THAT(log, Not(HasSubstr("QUJDRA==")));
}

TEST_F(LauncherTest, ExitCodeIsTheSetupProgramsUnlessRetargetFailsAfterSuccess) {
  // Each row gives the setup code, the Retarget code and the expected result, where -1 means the
  // program could not start. Example: setup 3010 with Retarget 2 gives 1603, since Retarget failed
  // after a success code, while setup 5 with Retarget 1 keeps 5.
  const struct {
    long setup;
    long retarget;
    std::uint32_t expected;
  } cases[] = {
      {0, 0, 0},          {3010, 0, 3010},    {1641, 0, 1641}, {5, 0, 5},
      {0, 1, 1603},       {3010, 2, 1603},    {1641, -1, 1603}, {5, 1, 5},
      {1603, 0, 1603},    {-1, 0, 1603},      {-1, 1, 1603},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.setup) + " " + std::to_string(c.retarget));
    // The fixture is reused across rows, so the events are cleared each time while the data file
    // is rewritten by Launch.
    system_.exitCodes = {{"setup.exe", c.setup}, {"Retarget.exe", c.retarget}};
    system_.events.clear();
    EXPECT_EQ(Launch(), c.expected);
    // The runs follow the script's conditions, not the setup program's answer.
    EXPECT_EQ(system_.events.size(), 5u);
    EXPECT_FALSE(fs::exists(working_ / kMarkerName));
    EXPECT_THAT(Log(), HasSubstr("Launcher ends with exit code " + std::to_string(c.expected)));
  }
}

// A marker already in the working folder means an installation is under way: nothing runs, and the
// marker and the working folder's files stay untouched.
TEST_F(LauncherTest, SecondStartWhileTheMarkerIsPresentRunsNothing) {
  fs::create_directories(working_);
  Write(working_ / kMarkerName, "trevalin_temp\r\n");
  Write(working_ / "Retarget.exe", "in use");
  EXPECT_EQ(Launch(), 0u);
  EXPECT_TRUE(system_.events.empty());
  EXPECT_TRUE(fs::exists(working_ / kMarkerName));
  EXPECT_EQ(Read(working_ / "Retarget.exe"), "in use");
  EXPECT_THAT(Log(), HasSubstr("An installation is under way"));
}

TEST_F(LauncherTest, ManagedPackageRunsOnlyTheSetupProgram) {
  data_.retargetRuns.clear();
  data_.removeRetarget = false;
  Write(own_ / "Retarget.exe", "not in a managed package, but kept if there");
  EXPECT_EQ(Launch({}), 0u);
  EXPECT_EQ(system_.events, (std::vector<std::string>{"run setup.exe"}));
  // Only the six setup options, since Launch({}) passes no package arguments.
  EXPECT_EQ(system_.started[0].arguments.size(), 6u);
  // With removeRetarget false, the Retarget.exe copied with the package stays in the working
  // folder.
  EXPECT_TRUE(fs::exists(working_ / "Retarget.exe"));
  EXPECT_FALSE(fs::exists(working_ / kMarkerName));
}

TEST_F(LauncherTest, MissingOrBrokenDataRunsNothingAndFails) {
  for (const char* bytes : {"", "trevalin-launcher-data 1\r\nrun cmd.exe /c del\r\n"}) {
    SCOPED_TRACE(bytes);
    // The empty entry removes the data file rather than writing it, so the first pass covers a
    // missing file and the second an unknown item.
    if (*bytes == '\0') {
      fs::remove(own_ / kLauncherDataName);
    } else {
      Write(own_ / kLauncherDataName, bytes);
    }
    EXPECT_EQ(RunLauncher(system_, own_, temp_, {}), kLauncherFailure);
    EXPECT_TRUE(system_.events.empty());
    EXPECT_FALSE(fs::exists(working_ / kMarkerName));
    // Without a working folder the log goes beside where it would be.
    EXPECT_THAT(Read(temp_ / kLogName), HasSubstr("Cannot read the launcher data"));
  }
}

TEST_F(LauncherTest, WorkingFolderThatCannotBeMadeFails) {
  Write(own_ / kLauncherDataName, FormatLauncherData(data_));
  // A file where the temporary folder should be: nothing can be made inside it.
  Write(temp_ / "file", "");
  // Passing the file as the temporary folder makes the working folder impossible to create, and
  // nothing may be started then.
  EXPECT_EQ(RunLauncher(system_, own_, temp_ / "file", {}), kLauncherFailure);
  EXPECT_TRUE(system_.events.empty());
}

}  // namespace
}  // namespace launcher
