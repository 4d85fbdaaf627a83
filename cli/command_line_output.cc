#include "cli/command_line_output.h"

#include <signal.h>

#include <cstdio>

#include "platform/process.h"
#include "platform/text_encoding.h"

namespace {

// Runs in signal context: only asks the pipeline to stop (the archiver child is stopped, the
// join abandoned); the pipeline then removes what it made and reports failure.
extern "C" void RequestStopOnSignal(int) { platform::RequestStop(); }

}  // namespace

struct CommandLineOutput::SavedHandlers {
  struct sigaction interrupt {};
  struct sigaction terminate {};
  struct sigaction brokenPipe {};
};

CommandLineOutput::CommandLineOutput() : saved(std::make_unique<SavedHandlers>()) {
  struct sigaction stop {};
  stop.sa_handler = RequestStopOnSignal;
  sigemptyset(&stop.sa_mask);
  sigaction(SIGINT, &stop, &saved->interrupt);
  sigaction(SIGTERM, &stop, &saved->terminate);
  // A reader of standard output that goes away must not end the run half way: output that
  // cannot be written is lost, the build goes on.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &saved->brokenPipe);
}

CommandLineOutput::~CommandLineOutput() {
  sigaction(SIGINT, &saved->interrupt, nullptr);
  sigaction(SIGTERM, &saved->terminate, nullptr);
  sigaction(SIGPIPE, &saved->brokenPipe, nullptr);
}

void CommandLineOutput::SetStatusText(const std::wstring& text) {
  const std::string line = platform::AnsiFromWide(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

void CommandLineOutput::SetProgress(const int&) {}

void CommandLineOutput::PumpMessages() {}
