/*
 * Tests the command-line progress sink against real descriptors. Standard output and standard
 * error are pointed at scratch files, so each write can be traced to where it lands while the sink
 * lives and after it goes. A second test raises each stop signal while a sink exists. It checks
 * that a stop request results and that SIGINT's earlier handler is back afterwards.
 */
#include "cli/command_line_output.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>

#include "platform/process.h"
#include "testkit/test_support.h"

namespace cli {

namespace {

// Points a standard descriptor at a scratch file for the life of the object.
class CapturedDescriptor {
 public:
  // saved_ holds a duplicate of the original descriptor. Flushing every stdio stream first keeps
  // text buffered before the capture out of the file.
  CapturedDescriptor(int descriptor, const boost::filesystem::path& file)
      : descriptor_(descriptor), file_(file), saved_(dup(descriptor)) {
    std::fflush(nullptr);
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, descriptor);
    close(fd);
  }
  ~CapturedDescriptor() { Restore(); }
  CapturedDescriptor(const CapturedDescriptor&) = delete;
  CapturedDescriptor& operator=(const CapturedDescriptor&) = delete;

  // Restores the descriptor before reading, so the file is complete and nothing more is written
  // into it; a later call reads the same file again.
  std::string Text() {
    Restore();
    return testkit::ReadBytes(file_);
  }

 private:
  void Restore() {
    // -1 marks the descriptor as restored, so the work runs once even though both Text and the
    // destructor call this.
    if (saved_ < 0) return;
    std::fflush(nullptr);
    dup2(saved_, descriptor_);
    close(saved_);
    saved_ = -1;
  }
  int descriptor_;
  boost::filesystem::path file_;
  int saved_;
};

TEST(CommandLineOutputTest, StandardOutputCarriesOnlyTheStatusLines) {
  testkit::ScratchFolder scratch;
  CapturedDescriptor out(STDOUT_FILENO, scratch.path() / "out");
  CapturedDescriptor err(STDERR_FILENO, scratch.path() / "err");
  std::printf("before\n");
  {
    CommandLineOutput output;
    output.SetStatusText(L"Establishing package components to transfer...");
    output.SetProgress(20);
    output.PumpMessages();
    // What a child or another unit writes to descriptor 1 meanwhile.
    std::printf("archiver report\n");
    std::fflush(stdout);
    output.SetStatusText(L"Package generation complete.");
  }
  std::printf("after\n");
  // The printf made while the sink lives lands in the error file because the sink pointed
  // descriptor 1 at standard error. The status lines still reach the real output, between "before"
  // and "after".
  EXPECT_EQ(err.Text(), "archiver report\n");
  EXPECT_EQ(out.Text(),
            "before\nEstablishing package components to transfer...\n"
            "Package generation complete.\nafter\n");
}

TEST(CommandLineOutputTest, InterruptAsksTheRunToStopWhileTheSinkLives) {
  struct sigaction before {};
  sigaction(SIGINT, nullptr, &before);
  for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    // The request is cleared around each signal, so one signal's request cannot satisfy the next
    // check.
    platform::ClearStopRequest();
    {
      CommandLineOutput output;
      raise(signalNumber);
      EXPECT_TRUE(platform::StopRequested()) << signalNumber;
    }
    platform::ClearStopRequest();
  }
  struct sigaction after {};
  sigaction(SIGINT, nullptr, &after);
  // Only SIGINT is compared; equality shows the sink's destructor put the earlier disposition
  // back.
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

}  // namespace

}  // namespace cli
