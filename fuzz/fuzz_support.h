// What every fuzz target shares: the locale its texts are read in, and a log that keeps no file
// (one file write per line would slow every execution down).
#pragma once

#include <clocale>
#include <cstdio>
#include <cstdlib>

#include "core/logging.h"

namespace fuzz {

inline core::CLogging& QuietLog() {
  static core::CLogging log{std::wstring(), std::wstring()};
  return log;
}

inline void UseUtf8Locale() {
  if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) std::abort();
}

// Ends the run with the finding, so that libFuzzer keeps the input that showed it.
[[noreturn]] inline void Finding(const char* what) {
  std::fprintf(stderr, "finding: %s\n", what);
  std::abort();
}

}  // namespace fuzz
