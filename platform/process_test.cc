/*
 * Runs real shell scripts through RunProgram and ChildProcess to check exit codes, failed-start
 * error numbers, argument passing, the callback, inherited descriptors, stop requests and child
 * lifetimes. Each test works in its own mkdtemp folder. TearDown clears the process-wide stop
 * request, which would otherwise make every later RunProgram answer kStoppedExitCode at once.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testkit/run_program.h"

namespace platform {
namespace {

namespace fs = boost::filesystem;

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "process_test-XXXXXX").string();
    // mkdtemp fills the XXXXXX of the string in place, so pattern then holds the folder's real
    // name.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    ClearStopRequest();
    fs::remove_all(folder_);
  }

  // A shell script that the test starts directly (the kernel reads its first line).
  std::string Script(const std::string& name, const std::string& body,
                     fs::perms perms = fs::perms::owner_all) {
    const fs::path path = fs::path(folder_) / name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    // owner_all by default leaves the script executable; a narrower mode lets a test make one that
    // is not.
    fs::permissions(path, perms);
    return path.string();
  }
  std::string Path(const std::string& name) const { return (fs::path(folder_) / name).string(); }
  static std::string Read(const std::string& path) {
    std::ostringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
  }

  std::string folder_;
};

// Reads the process id a script wrote first; 0 while it is not there yet.
pid_t ReadPid(const std::string& path) {
  pid_t pid = 0;
  std::ifstream(path) >> pid;
  return pid;
}

TEST_F(ProcessTest, AnswersTheProgramsExitCode) {
  struct Case {
    const char* body;
    unsigned long expected;
  };
  // A script that kills itself with SIGKILL (9) is answered as 128 + 9 = 137.
  const Case cases[] = {{"exit 0", 0},     {"exit 1", 1},
                        {"exit 7", 7},     {"exit 255", 255},
                        {"kill -KILL $$", 128 + SIGKILL}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(RunProgram({Script("exit.sh", c.body)}, nullptr), c.expected);
  }
}

TEST_F(ProcessTest, FailedStartAnswersTheSystemErrorNumber) {
  const std::string plain = Path("plain.txt");
  std::ofstream(plain) << "not a program\n";
  fs::permissions(plain, fs::perms::owner_all);
  struct Case {
    std::string program;
    unsigned long expected;
  };
  // execve gives ENOENT for both a missing file and a missing folder (2), EACCES for a file
  // without execute permission or a folder (5), and ENOEXEC for an executable file with no #! line
  // (193).
  const Case cases[] = {
      {Path("missing"), 2},
      {Path("missing-folder/program"), 2},
      {Script("no-exec.sh", "exit 0", fs::perms::owner_read | fs::perms::owner_write), 5},
      {folder_, 5},
      {plain, 193},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    EXPECT_EQ(RunProgram({c.program}, nullptr), c.expected);
  }
}

TEST_F(ProcessTest, ArgumentsReachTheProgramUnchangedAndNoShellReadsThem) {
  const std::string out = Path("args.txt");
  const std::string program = Script("args.sh", "printf '%s\\n' \"$@\" > \"" + out + "\"");
  const std::string marker = Path("injected");
  // Each argument would do something if a shell read it: split, glob, run a command or end a
  // statement.
  const std::vector<std::string> arguments = {program,        "two words",
                                              "quote\"inside", "$(touch " + marker + ")",
                                              "; touch " + marker, "*", ""};
  ASSERT_EQ(RunProgram(arguments, nullptr), 0u);
  std::string expected;
  // printf writes one line per argument, so the empty last argument shows as an empty line.
  for (std::size_t i = 1; i < arguments.size(); ++i) expected += arguments[i] + "\n";
  EXPECT_EQ(Read(out), expected);
  EXPECT_FALSE(fs::exists(marker));
}

TEST_F(ProcessTest, CallsBackBetweenPollsWhileTheProgramRuns) {
  const std::string flag = Path("flag");
  const std::string program =
      Script("wait.sh", "while [ ! -e \"" + flag + "\" ]; do sleep 0.01; done");
  int calls = 0;
  // The program only ends once the callback has run, so the callback runs while it runs.
  EXPECT_EQ(RunProgram({program},
                       [&] {
                         // Only the first call makes the flag file the script waits for.
                         if (calls++ == 0) std::ofstream(flag) << "x";
                       }),
            0u);
  EXPECT_GE(calls, 1);
}

TEST_F(ProcessTest, OnlyTheStandardHandlesAreInherited) {
  const int fd = open(folder_.c_str(), O_RDONLY);  // deliberately without close-on-exec
  ASSERT_GE(fd, 3);
  // Exit 1 means the extra descriptor reached the script; exit 2 means standard error did not.
  const std::string program = Script("fds.sh", "[ -e /proc/$$/fd/" + std::to_string(fd) +
                                                   " ] && exit 1; [ -e /proc/$$/fd/2 ] || exit 2; exit 0");
  EXPECT_EQ(RunProgram({program}, nullptr), 0u);
  close(fd);
}

TEST_F(ProcessTest, StopRequestEndsTheProgramAndIsAnsweredAsStopped) {
  const std::string pidFile = Path("pid");
  // The id goes to a temporary file and is renamed into place, so ReadPid never sees half a
  // number.
  const std::string program = Script(
      "forever.sh", "echo $$ > \"" + pidFile + ".tmp\"; mv \"" + pidFile + ".tmp\" \"" + pidFile +
                        "\"; while true; do sleep 0.01; done");
  const unsigned long code = RunProgram({program}, [&] {
    if (fs::exists(pidFile)) RequestStop();
  });
  EXPECT_EQ(code, kStoppedExitCode);
  const pid_t pid = ReadPid(pidFile);
  ASSERT_GT(pid, 0);
  // kill with signal 0 fails with ESRCH only once the process is gone and reaped; a zombie would
  // still answer.
  EXPECT_EQ(kill(pid, 0), -1);  // ended and reaped
  EXPECT_EQ(errno, ESRCH);

  // While the request stands nothing new is started; once cleared, programs run again.
  const std::string ran = Path("ran");
  const std::string touch = Script("touch.sh", "touch \"" + ran + "\"");
  // The request still stands, so RunProgram answers stopped without starting the script.
  EXPECT_EQ(RunProgram({touch}, nullptr), kStoppedExitCode);
  EXPECT_FALSE(fs::exists(ran));
  ClearStopRequest();
  EXPECT_EQ(RunProgram({touch}, nullptr), 0u);
  EXPECT_TRUE(fs::exists(ran));
}

TEST_F(ProcessTest, ChildStillRunningIsStoppedWhenItsOwnerGoes) {
  const std::string pidFile = Path("pid");
  const std::string program = Script(
      "forever.sh", "echo $$ > \"" + pidFile + ".tmp\"; mv \"" + pidFile + ".tmp\" \"" + pidFile +
                        "\"; while true; do sleep 0.01; done");
  pid_t pid = 0;
  {
    ChildProcess child;
    ASSERT_EQ(child.Start({program}), 0u);
    while (child.IsRunning() && (pid = ReadPid(pidFile)) <= 0) usleep(10000);
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(child.IsRunning());
  }
  EXPECT_EQ(kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

// A process killed outright (no destructor runs) takes its child with it.
TEST_F(ProcessTest, ChildEndsWhenItsOwnerIsKilled) {
  const std::string pidFile = Path("pid");
  // exec makes sleep take over the shell's process id, so the id written is the process that must
  // die.
  const std::string program = Script(
      "forever.sh", "echo $$ > \"" + pidFile + ".tmp\"; mv \"" + pidFile + ".tmp\" \"" + pidFile +
                        "\"; exec sleep 600");
  const pid_t owner = fork();
  ASSERT_GE(owner, 0);
  if (owner == 0) {
    // The forked owner starts the child and waits for signals until it is killed, so no destructor
    // of its runs.
    ChildProcess child;
    child.Start({program});
    for (;;) pause();
  }
  pid_t pid = 0;
  // Up to 6000 polls of 10 ms, about a minute, for the script to write its id.
  for (int polls = 0; (pid = ReadPid(pidFile)) <= 0 && polls < 6000; ++polls) usleep(10000);
  kill(owner, SIGKILL);
  int status = 0;
  waitpid(owner, &status, 0);
  ASSERT_GT(pid, 0);
  // The orphan is killed by the system.
  const bool gone = testkit::ProcessEnds(pid);
  EXPECT_TRUE(gone) << "the child outlived its killed owner";
  if (!gone) kill(pid, SIGKILL);
}

}  // namespace
}  // namespace platform
