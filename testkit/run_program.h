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

// Starts the program without waiting, its standard handles read from and written to the named
// files (created when missing); answers its process id. Throws when it cannot start.
int StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                 const std::map<std::string, std::string>& environment, const std::string& in,
                 const std::string& out, const std::string& err);
// Waits for a started program; answers its exit code, or 128 + the signal that ended it.
int WaitForProgram(int pid);

std::string ProgramPath(const std::string& name);

// Whether the process is gone, waiting up to ten seconds for the system to end it; a zombie that
// nobody reaps counts as gone.
bool ProcessEnds(int pid);

}  // namespace testkit
