#include "cli/command_line_output.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <iterator>

#include "platform/process.h"
#include "platform/text_encoding.h"

namespace cli {

namespace {

// Runs in signal context: only asks the pipeline to stop (the archiver child is stopped, the
// join abandoned); the pipeline then removes what it made and reports failure.
extern "C" void RequestStopOnSignal(int) { platform::RequestStop(); }

// Each would end the program before it cleaned up: Ctrl+C, a cancelled job, a closed
// terminal, Ctrl+\.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

}  // namespace

struct CommandLineOutput::SavedHandlers {
  struct sigaction stopSignals[std::size(kStopSignals)] {};
  struct sigaction brokenPipe {};
};

CommandLineOutput::CommandLineOutput()
    : saved(std::make_unique<SavedHandlers>()), statusOutput(-1) {
  struct sigaction stop {};
  stop.sa_handler = RequestStopOnSignal;
  // Interrupted system calls resume; the stop request is seen at the next poll or check.
  stop.sa_flags = SA_RESTART;
  sigemptyset(&stop.sa_mask);
  for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
    sigaction(kStopSignals[i], &stop, &saved->stopSignals[i]);
  }
  // A reader of standard output that goes away must not end the run half way: output that
  // cannot be written is lost, the build goes on.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &saved->brokenPipe);

  // Scripts read the status lines from standard output; children such as the archiver share
  // descriptor 1, so it points at standard error while the sink keeps the real one privately.
  std::fflush(stdout);
  statusOutput = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (statusOutput >= 0 && dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    close(statusOutput);
    statusOutput = -1;
  }
}

CommandLineOutput::~CommandLineOutput() {
  if (statusOutput >= 0) {
    std::fflush(stdout);
    dup2(statusOutput, STDOUT_FILENO);
    close(statusOutput);
  }
  for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
    sigaction(kStopSignals[i], &saved->stopSignals[i], nullptr);
  }
  sigaction(SIGPIPE, &saved->brokenPipe, nullptr);
}

void CommandLineOutput::SetStatusText(const std::wstring& text) {
  const std::string line = platform::AnsiFromWide(text) + "\n";
  if (statusOutput < 0) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    return;
  }
  // Output that cannot be written is lost; the run goes on.
  for (std::size_t done = 0; done < line.size();) {
    const ssize_t written = write(statusOutput, line.data() + done, line.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) break;
    done += static_cast<std::size_t>(written);
  }
}

void CommandLineOutput::SetProgress(const int&) {}

void CommandLineOutput::PumpMessages() {}

}  // namespace cli
