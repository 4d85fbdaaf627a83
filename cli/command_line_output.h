// The progress sink of a command-line run: prints each status text as one line on standard
// output, and while it lives turns Ctrl+C (SIGINT), SIGTERM, SIGHUP and SIGQUIT into a stop
// request that the running pipeline honours, so an interrupted run cleans up after itself. Standard output
// carries nothing but the status lines: while the sink lives, whatever else is written there
// (the archiver's report, diagnostics) goes to standard error.
#pragma once

#include <memory>
#include <string>

#include "core/progress.h"

namespace cli {

class CommandLineOutput : public core::IProgress {
 public:
  CommandLineOutput();
  ~CommandLineOutput() override;
  CommandLineOutput(const CommandLineOutput&) = delete;
  CommandLineOutput& operator=(const CommandLineOutput&) = delete;

  void SetStatusText(const std::wstring& text) override;
  void SetProgress(const int& percent) override;
  void PumpMessages() override;

 private:
  // The signal dispositions in force before the sink was made, restored when it goes.
  struct SavedHandlers;
  std::unique_ptr<SavedHandlers> saved;
  // The real standard output, kept for the status lines; -1 when it could not be kept.
  int statusOutput;
};

}  // namespace cli
