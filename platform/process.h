// Starting an outside program with an argument vector (no shell ever reads it) and waiting for
// it while the caller keeps its user interface alive. Results use the target platform's numbers:
// the program's exit code, or the system error number of a start that failed.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace platform {

// Exit code given to a program that was stopped on request (the archiver's "stopped by the user").
constexpr unsigned long kStoppedExitCode = 255;

// A program started by this process. The destructor stops and reaps a program still running,
// so no child outlives the object that started it; and the system ends the program when this
// process ends in any other way (a SIGKILL included), so none outlives the process either.
class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // arguments[0] is the program's path (no search on PATH). The child shares the standard
  // handles, environment and current folder of this process; no other descriptor is inherited.
  // Answers 0 when it started, else the system error number of the failure (2 file not found,
  // 3 path not found, 5 access denied, 8 not enough memory, 193 not an executable, ...).
  unsigned long Start(const std::vector<std::string>& arguments);

  // Looks without waiting whether the program has ended; once it has, ExitCode() holds its code.
  bool IsRunning();
  // The program's exit code; a program killed by a signal gives 128 + the signal number, or
  // kStoppedExitCode when this process stopped it.
  unsigned long ExitCode() const { return exitCode_; }

  // Asks the program to end (SIGTERM), waits for it and records kStoppedExitCode.
  void Stop();

 private:
  int pid_ = -1;  // -1: nothing running
  bool stopping_ = false;
  unsigned long exitCode_ = 0;
};

// Runs a program to its end, calling betweenPolls every 10 milliseconds while it runs. Answers
// its exit code, or the system error number when it could not be started. When a stop is
// requested (RequestStop) the program is stopped and kStoppedExitCode is answered.
unsigned long RunProgram(const std::vector<std::string>& arguments,
                         const std::function<void()>& betweenPolls);

// Asks every wait of RunProgram, and every long file operation that watches for it, to end now;
// the running child, if any, is sent SIGTERM at once. Safe to call from a signal handler.
void RequestStop();
bool StopRequested();
// Forgets a stop request (a later run in the same process starts afresh).
void ClearStopRequest();

// Maps an errno value of a failed start to the target platform's system error number.
unsigned long SystemErrorFromErrno(int error);

}  // namespace platform
