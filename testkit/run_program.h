// Test helper: runs a built program with an argument vector, given standard input and extra
// environment variables, and collects its exit code, standard output and standard error.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace testkit {

struct ProgramResult {
  int exitCode = -1;  // 128 + signal number when the program was killed by a signal
  std::string out;
  std::string err;
};

// `program` is a path, or a name in the program folder of the build.
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& input = "",
                         const std::map<std::string, std::string>& environment = {});

std::string ProgramPath(const std::string& name);

// Whether the process is gone, waiting up to ten seconds for the system to end it; a zombie that
// nobody reaps counts as gone.
bool ProcessEnds(int pid);

}  // namespace testkit
