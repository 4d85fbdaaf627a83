#include "platform/console.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>

#include "platform/secure_memory.h"

namespace platform {
namespace {

// Turns terminal echo off for its lifetime when standard input is a terminal.
class EchoOff {
 public:
  EchoOff() {
    if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved_) == 0) {
      termios quiet = saved_;
      quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      active_ = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
    }
  }
  ~EchoOff() {
    if (active_) {
      tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
      std::fputc('\n', stderr);  // the user's Enter was not echoed
    }
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  termios saved_{};
  bool active_ = false;
};

}  // namespace

bool ReadSecretLine(std::string& line) {
  SecureClear(line);
  line.reserve(256);  // keeps the secret in one allocation that is wiped on the next call
  EchoOff echoOff;
  bool any = false;
  char c;
  while (read(STDIN_FILENO, &c, 1) == 1) {
    any = true;
    if (c == '\n') break;
    if (line.size() == line.capacity()) {
      // Grown by hand: a string growing by itself would release the old buffer unwiped.
      std::string bigger;
      bigger.reserve(line.capacity() * 2);
      bigger.assign(line);
      SecureClear(line);
      line.swap(bigger);
    }
    line += c;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  SecureZero(&c, sizeof c);
  return any;
}

}  // namespace platform
