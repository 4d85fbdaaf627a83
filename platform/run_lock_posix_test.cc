/*
 * Checks RunLock with real lock files: a second holder waits until the first lets go, and a stop
 * request ends a wait. Noted paths survive to the next holder until cleared, and a link in the
 * lock file's place is refused.
 */
#include "platform/run_lock.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/process.h"
#include "testkit/scratch_folder.h"

namespace platform {

namespace {

TEST(RunLockTest, SecondRunWaitsUntilTheFirstLetsGo) {
  testkit::ScratchFolder scratch;
  const std::string path = scratch / "Trevalin.lock";
  std::string error;
  // Held in an optional so the waiting callback can destroy it, closing its descriptor and freeing
  // the lock.
  std::optional<RunLock> first(std::in_place);
  ASSERT_TRUE(first->Open(path, error)) << error;
  ASSERT_TRUE(first->Acquire(nullptr));

  RunLock second;
  ASSERT_TRUE(second.Open(path, error)) << error;
  int waits = 0;
  // The first run ends while the second waits for it.
  EXPECT_TRUE(second.Acquire([&] {
    ++waits;
    first.reset();
  }));
  EXPECT_EQ(waits, 1);

  // A stop requested while waiting ends the wait unlocked.
  RunLock third;
  ASSERT_TRUE(third.Open(path, error)) << error;
  // second still holds the lock, so third waits, and the callback's stop request ends that wait.
  EXPECT_FALSE(third.Acquire([] { RequestStop(); }));
  // The stop flag is process-wide, so it is cleared here.
  ClearStopRequest();
}

TEST(RunLockTest, NotedPathsReachTheNextHolderUntilCleared) {
  testkit::ScratchFolder scratch;
  const std::string path = scratch / "Trevalin.lock";
  std::string error;
  {
    // Leaving the scope without Clear is how a killed run leaves its record.
    RunLock killed;
    ASSERT_TRUE(killed.Open(path, error)) << error;
    ASSERT_TRUE(killed.Acquire(nullptr));
    killed.Note("/tmp/a b/Trevalin");
    killed.Note("/out/.trevalin_archive-Ab12Cd");
    killed.Note("two\nlines");  // not a path this program makes; never noted
  }
  RunLock next;
  ASSERT_TRUE(next.Open(path, error)) << error;
  ASSERT_TRUE(next.Acquire(nullptr));
  EXPECT_EQ(next.Leftovers(),
            (std::vector<std::string>{"/tmp/a b/Trevalin", "/out/.trevalin_archive-Ab12Cd"}));
  next.Clear();
  EXPECT_TRUE(next.Leftovers().empty());
}

TEST(RunLockTest, RefusesALinkInPlaceOfTheLockFile) {
  testkit::ScratchFolder scratch;
  testkit::WriteBytes(scratch.path() / "target", "");
  ASSERT_EQ(symlink((scratch / "target").c_str(), (scratch / "Trevalin.lock").c_str()), 0);
  RunLock lock;
  std::string error;
  EXPECT_FALSE(lock.Open(scratch / "Trevalin.lock", error));
  EXPECT_NE(error.find("Trevalin.lock"), std::string::npos);
  // A failed Open leaves no descriptor, so Acquire refuses.
  EXPECT_FALSE(lock.Acquire(nullptr));
}

}  // namespace

}  // namespace platform
