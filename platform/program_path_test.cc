/*
 * Checks that the path found is absolute, names the test program's file and is executable.
 */
#include "platform/program_path.h"

#include <gtest/gtest.h>

#include <unistd.h>

TEST(ProgramPathTest, NamesTheRunningTestProgram) {
  const std::string path = platform::RunningProgramPath();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.front(), '/');
  EXPECT_EQ(path.substr(path.rfind('/') + 1), "platform_tests");
  EXPECT_EQ(access(path.c_str(), X_OK), 0);
}
