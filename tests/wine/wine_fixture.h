// Test helper: runs Windows programs of the x86_64 build in the test Wine prefixes, each run
// bounded in time, and names Linux paths the way Windows programs see them there.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "testkit/run_program.h"

namespace tests {

enum class Prefix {
  kBare,       // no updater component registered
  kComponent,  // the stand-in component registered machine-wide
};

// A program of the Windows build ("Retarget.exe"), or a Windows path or program name that Wine
// knows ("cscript.exe"), run with the arguments under Wine. Standard output keeps what the
// program wrote, CR LF line ends included.
testkit::ProgramResult RunUnderWine(Prefix prefix, const std::string& program,
                                        const std::vector<std::string>& arguments,
                                        const std::map<std::string, std::string>& environment = {});

// A path of the Windows build's program folder.
std::string WindowsProgram(const std::string& name);

// A Linux absolute path as Windows programs see it in the prefixes: "Z:\tmp\x".
std::string WindowsPath(const std::string& linuxPath);

// The text with every carriage return that precedes a line feed taken out.
std::string WithoutCarriageReturns(const std::string& text);

}  // namespace tests
