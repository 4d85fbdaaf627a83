#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

extern char** environ;

namespace platform {
namespace {

// Shared with RequestStop, which may run in a signal handler.
volatile std::sig_atomic_t gStopRequested = 0;
volatile std::sig_atomic_t gRunningChild = 0;

// Target platform error numbers.
constexpr unsigned long kErrorInvalidFunction = 1;
constexpr unsigned long kErrorFileNotFound = 2;
constexpr unsigned long kErrorPathNotFound = 3;
constexpr unsigned long kErrorTooManyOpenFiles = 4;
constexpr unsigned long kErrorAccessDenied = 5;
constexpr unsigned long kErrorNotEnoughMemory = 8;
constexpr unsigned long kErrorGenFailure = 31;
constexpr unsigned long kErrorSharingViolation = 32;
constexpr unsigned long kErrorInvalidParameter = 87;
constexpr unsigned long kErrorBadExeFormat = 193;
constexpr unsigned long kErrorFilenameExcedRange = 206;
constexpr unsigned long kErrorIoDevice = 1117;
constexpr unsigned long kErrorCantResolveFilename = 1921;

// Closes every descriptor from `first` on but `keep`; async-signal-safe.
void CloseDescriptorsFrom(int first, int keep) {
  const unsigned low = static_cast<unsigned>(first);
  const unsigned kept = static_cast<unsigned>(keep);
  if ((kept <= low || close_range(low, kept - 1, 0) == 0) && close_range(kept + 1, ~0U, 0) == 0) {
    return;
  }
  // Kernels without close_range: the usual descriptor limit.
  for (int fd = first; fd < 1024; ++fd) {
    if (fd != keep) close(fd);
  }
}

void SleepMilliseconds(long milliseconds) {
  timespec pause{0, milliseconds * 1000000L};
  nanosleep(&pause, nullptr);  // an interrupting signal only shortens one poll interval
}

// Runs in the forked child: only async-signal-safe calls. The child dies with this process
// however this process ends (a SIGKILL included), so no archiver outlives the run; the parent
// check after setting it covers a parent that died before the request took effect.
[[noreturn]] void ExecChild(char* const argv[], pid_t parent, int reportFd) {
  int error = 0;
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) {
    error = errno;
  } else if (getppid() != parent) {
    _exit(127);
  }
  if (error == 0) {
    // Default dispositions and an empty mask, whatever this process set.
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    sigemptyset(&defaults.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) sigaction(s, &defaults, nullptr);
    // Standard handles only, and the report pipe, which closes itself on exec.
    CloseDescriptorsFrom(3, reportFd);
    sigset_t empty;
    sigemptyset(&empty);
    sigprocmask(SIG_SETMASK, &empty, nullptr);
    execve(argv[0], argv, environ);
    error = errno;
  }
  ssize_t ignored = write(reportFd, &error, sizeof error);
  (void)ignored;
  _exit(127);
}

}  // namespace

unsigned long SystemErrorFromErrno(int error) {
  switch (error) {
    case 0: return 0;
    case ENOENT: return kErrorFileNotFound;
    case ENOTDIR: return kErrorPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR: return kErrorAccessDenied;
    case ENOMEM:
    case EAGAIN: return kErrorNotEnoughMemory;
    case EMFILE:
    case ENFILE: return kErrorTooManyOpenFiles;
    case ENOEXEC: return kErrorBadExeFormat;
    case ETXTBSY: return kErrorSharingViolation;
    case E2BIG:
    case ENAMETOOLONG: return kErrorFilenameExcedRange;
    case ELOOP: return kErrorCantResolveFilename;
    case EINVAL: return kErrorInvalidParameter;
    case EIO: return kErrorIoDevice;
    case ENOSYS: return kErrorInvalidFunction;
    default: return kErrorGenFailure;
  }
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) Stop();
}

unsigned long ChildProcess::Start(const std::vector<std::string>& arguments) {
  if (pid_ > 0 || arguments.empty()) return kErrorInvalidParameter;
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  // The child reports a failed start through this pipe; a successful exec closes it unseen.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return SystemErrorFromErrno(errno);
  const pid_t parent = getpid();
  // Signals stay blocked across fork, so no handler of ours runs in the child.
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &previous);
  const pid_t pid = fork();
  if (pid == 0) {
    ExecChild(argv.data(), parent, report[1]);  // never returns
  }
  const int forkError = errno;
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  close(report[1]);
  if (pid < 0) {
    close(report[0]);
    return SystemErrorFromErrno(forkError);
  }
  int childError = 0;
  ssize_t got;
  do {
    got = read(report[0], &childError, sizeof childError);
  } while (got < 0 && errno == EINTR);
  close(report[0]);
  if (got == static_cast<ssize_t>(sizeof childError)) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return SystemErrorFromErrno(childError);
  }
  pid_ = pid;
  stopping_ = false;
  exitCode_ = 0;
  gRunningChild = pid;
  return 0;
}

bool ChildProcess::IsRunning() {
  if (pid_ <= 0) return false;
  // Look first without reaping, so that RequestStop never signals a process id already reused.
  siginfo_t info{};
  if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
      info.si_pid == 0) {
    return true;
  }
  gRunningChild = 0;
  int status = 0;
  pid_t r;
  do {
    r = waitpid(pid_, &status, 0);
  } while (r < 0 && errno == EINTR);
  pid_ = -1;
  if (r < 0) {
    exitCode_ = kErrorGenFailure;
  } else if (stopping_) {
    exitCode_ = kStoppedExitCode;
  } else if (WIFEXITED(status)) {
    exitCode_ = static_cast<unsigned long>(WEXITSTATUS(status));
  } else if (WIFSIGNALED(status)) {
    exitCode_ = 128UL + static_cast<unsigned long>(WTERMSIG(status));
  } else {
    exitCode_ = kErrorGenFailure;
  }
  return false;
}

void ChildProcess::Stop() {
  if (pid_ <= 0) return;
  stopping_ = true;
  kill(pid_, SIGTERM);
  // A program that ignores the request gets five seconds, then is killed.
  for (int waited = 0; IsRunning(); waited += 10) {
    if (waited == 5000) kill(pid_, SIGKILL);
    SleepMilliseconds(10);
  }
}

unsigned long RunProgram(const std::vector<std::string>& arguments,
                         const std::function<void()>& betweenPolls) {
  if (StopRequested()) return kStoppedExitCode;
  ChildProcess child;
  if (unsigned long error = child.Start(arguments)) return error;
  while (child.IsRunning()) {
    if (StopRequested()) {
      child.Stop();
      break;
    }
    if (betweenPolls) betweenPolls();
    SleepMilliseconds(10);
  }
  // A stop requested from a signal handler may have ended the program before the loop saw it.
  return StopRequested() ? kStoppedExitCode : child.ExitCode();
}

void RequestStop() {
  gStopRequested = 1;
  const pid_t child = static_cast<pid_t>(gRunningChild);
  if (child > 0) kill(child, SIGTERM);
}

bool StopRequested() { return gStopRequested != 0; }

void ClearStopRequest() { gStopRequested = 0; }

}  // namespace platform
