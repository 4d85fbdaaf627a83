/*
 * Starts a built program with posix_spawn, with its standard input, output and error tied to
 * files, then waits for it or polls /proc for its end. RunProgram writes the input to a temporary
 * file and calls StartProgram and WaitForProgram. It then reads the output and error files back
 * before the temporary files are removed on return. The child's environment is the parent's, with
 * the given variables laid over it.
 */
#include "testkit/run_program.h"

#include "testkit/scratch_folder.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace testkit {
namespace {

// A temporary file that is removed when the helper is done with it.
class TempFile {
 public:
  explicit TempFile(const std::string& content) {
    // mkstemp replaces the XXXXXX in place and creates the file exclusively, so the buffer must be
    // writable and each helper gets its own file.
    char name[] = "/tmp/trevalin-run-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) throw std::runtime_error("cannot create a temporary file");
    path = name;
    // A short write counts as failure. Empty content skips writing and leaves an empty file.
    if (!content.empty() && write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size())) {
      close(fd);
      throw std::runtime_error("cannot write a temporary file");
    }
    close(fd);
  }
  ~TempFile() { unlink(path.c_str()); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  std::string path;
};

}  // namespace

std::string ProgramPath(const std::string& name) {
  // A name without a slash is looked up in the build's program folder; anything containing a slash
  // is used as given.
  return name.find('/') == std::string::npos ? std::string(TREVALIN_PROGRAM_FOLDER) + "/" + name : name;
}

int StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                 const std::map<std::string, std::string>& environment, const std::string& in,
                 const std::string& out, const std::string& err) {
  const std::string path = ProgramPath(program);

  std::vector<std::string> argvStrings = {path};
  argvStrings.insert(argvStrings.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& a : argvStrings) argv.push_back(a.data());
  argv.push_back(nullptr);

  // The process environment is read first and the given variables then overwrite matching names.
  // The map also sorts the child's entries by name and drops entries without '='.
  std::map<std::string, std::string> merged;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const auto equals = entry.find('=');
    if (equals != std::string::npos) merged[entry.substr(0, equals)] = entry.substr(equals + 1);
  }
  for (const auto& [key, value] : environment) merged[key] = value;
  std::vector<std::string> envStrings;
  for (const auto& [key, value] : merged) envStrings.push_back(key + "=" + value);
  std::vector<char*> envp;
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  // posix_spawn runs the path directly, without a PATH search. In the child, the file actions open
  // the three standard handles, creating and truncating the output files with owner-only
  // permissions.
  const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + path);
  return pid;
}

int WaitForProgram(int pid) {
  int status = 0;
  // waitpid is simply called again whenever it fails, for example when a signal interrupts it.
  while (waitpid(pid, &status, 0) < 0) {
  }
  // An exit with code 3 answers 3; a process killed by signal 9 answers 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& input, const std::map<std::string, std::string>& environment) {
  // All three files live until RunProgram returns, so the output files are read back before they
  // are unlinked.
  TempFile in(input), out(""), err("");
  ProgramResult result;
  result.exitCode =
      WaitForProgram(StartProgram(program, arguments, environment, in.path, out.path, err.path));
  result.out = ReadBytes(out.path);
  result.err = ReadBytes(err.path);
  return result;
}

bool ProcessEnds(int pid) {
  // 1000 polls 10 ms apart make up the ten seconds. A missing stat file reads as empty and counts
  // as gone. Otherwise the state letter after the last ')' is checked, because the command name
  // inside the parentheses may itself contain ')'.
  for (int polls = 0; polls < 1000; ++polls) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto paren = text.rfind(')');
    if (text.empty() || (paren != std::string::npos && text.compare(paren, 3, ") Z") == 0)) {
      return true;
    }
    usleep(10000);
  }
  return false;
}

}  // namespace testkit
