#include "platform/process.h"

#include <signal.h>
#include <spawn.h>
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

void SleepMilliseconds(long milliseconds) {
  timespec pause{0, milliseconds * 1000000L};
  nanosleep(&pause, nullptr);  // an interrupting signal only shortens one poll interval
}

// Owns the spawn attribute objects for the duration of one start.
class SpawnSetup {
 public:
  SpawnSetup() {
    okActions_ = posix_spawn_file_actions_init(&actions_) == 0;
    okAttributes_ = posix_spawnattr_init(&attributes_) == 0;
  }
  ~SpawnSetup() {
    if (okActions_) posix_spawn_file_actions_destroy(&actions_);
    if (okAttributes_) posix_spawnattr_destroy(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // Standard handles only; default signal handling and an empty mask, whatever this process set.
  int Prepare() {
    if (!okActions_ || !okAttributes_) return ENOMEM;
    if (int e = posix_spawn_file_actions_addclosefrom_np(&actions_, 3)) return e;
    sigset_t empty;
    sigemptyset(&empty);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) sigaddset(&defaults, s);
    if (int e = posix_spawnattr_setsigmask(&attributes_, &empty)) return e;
    if (int e = posix_spawnattr_setsigdefault(&attributes_, &defaults)) return e;
    return posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  const posix_spawn_file_actions_t* Actions() const { return &actions_; }
  const posix_spawnattr_t* Attributes() const { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_{};
  posix_spawnattr_t attributes_{};
  bool okActions_ = false;
  bool okAttributes_ = false;
};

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

  SpawnSetup setup;
  if (int e = setup.Prepare()) return SystemErrorFromErrno(e);
  pid_t pid = -1;
  const int e = posix_spawn(&pid, argv[0], setup.Actions(), setup.Attributes(), argv.data(), environ);
  if (e != 0) return SystemErrorFromErrno(e);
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
