/*
 * Tests the private-folder helpers against real folders in a scratch area. It checks which
 * permission and ownership settings FolderControlledByOthers reports, and how HeldFolder reacts
 * when its folder is renamed, replaced or swapped for a link. It also checks that
 * CreateUniqueFolder makes distinct 0700 folders and fails under a missing parent.
 */
#include "platform/private_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

#include <boost/filesystem/operations.hpp>

#include "testkit/scratch_folder.h"

namespace platform {

namespace {

namespace fs = boost::filesystem;

TEST(PrivateFolderTest, FoldersOthersMayChangeAreNamed) {
  testkit::ScratchFolder scratch;
  const struct {
    const char* what;
    mode_t parentMode;
    mode_t mode;
    uid_t owner;  // 0: the running user
    std::string reason;
  } cases[] = {
      {"private folder", 0755, 0700, 0, ""},
      {"shared folder with the sticky bit", 0755, 01777, 0, ""},
      {"writable by everyone", 0755, 0777, 0, "may be written by other users"},
      {"writable by the group", 0755, 0770, 0, "may be written by other users"},
      {"inside a folder everyone may write", 0777, 0700, 0, "may be written by other users"},
      {"another user's folder", 0755, 0755, 65534, "belongs to another user"},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own numbered parent, so one case's modes never affect another.
    const fs::path parent = scratch.path() / std::to_string(index++);
    const fs::path folder = parent / "temp";
    fs::create_directories(folder);
    // The parent's mode matters because the check covers every level above the folder, as the 0777
    // parent case shows.
    ASSERT_EQ(chmod(parent.c_str(), c.parentMode), 0);
    ASSERT_EQ(chmod(folder.c_str(), c.mode), 0);
    if (c.owner != 0) {
      // Giving a folder to user id 65534 needs root; other runs skip that case instead of failing.
      if (geteuid() != 0) {
        std::cout << "[  SKIPPED ] " << c.what << ": only root can give a folder away\n";
        continue;
      }
      ASSERT_EQ(chown(folder.c_str(), c.owner, c.owner), 0);
    }
    const std::string reason = FolderControlledByOthers(folder.string());
    if (c.reason.empty()) {
      EXPECT_EQ(reason, "");
    } else {
      EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    }
    // A folder still to be made is judged by the folders above it.
    EXPECT_EQ(FolderControlledByOthers((folder / "missing").string()).empty(), c.reason.empty());
  }
}

TEST(PrivateFolderTest, HeldFolderNoticesAFolderPutInItsPlace) {
  testkit::ScratchFolder scratch;
  const fs::path folder = scratch.path() / "Trevalin";
  fs::create_directories(folder);
  HeldFolder held;
  ASSERT_TRUE(held.Open(folder.string()));
  EXPECT_TRUE(held.StillAt(folder.string()));
  fs::rename(folder, scratch.path() / "moved");
  EXPECT_FALSE(held.StillAt(folder.string()));
  // A new folder at the same name has a different inode, so it is not the held one.
  fs::create_directories(folder);
  EXPECT_FALSE(held.StillAt(folder.string()));
  fs::remove(folder);
  // Swapping the name for a link to the moved, held folder still fails, since StillAt uses lstat.
  fs::create_directory_symlink(scratch.path() / "moved", folder);
  EXPECT_FALSE(held.StillAt(folder.string())) << "a link to the held folder is not the folder";

  HeldFolder link;
  EXPECT_FALSE(link.Open(folder.string())) << "never opened through a link";
}

TEST(PrivateFolderTest, UniqueFoldersAreNewAndPrivate) {
  testkit::ScratchFolder scratch;
  std::string error;
  const std::string first = CreateUniqueFolder(scratch / ".trevalin_archive-XXXXXX", error);
  const std::string second = CreateUniqueFolder(scratch / ".trevalin_archive-XXXXXX", error);
  ASSERT_FALSE(first.empty()) << error;
  EXPECT_NE(first, second);
  struct stat status {};
  ASSERT_EQ(stat(first.c_str(), &status), 0);
  // umask can only clear bits, so 0700 here is mkdtemp's own mode.
  EXPECT_EQ(status.st_mode & 0777, 0700u);
  // The parent folder does not exist, so mkdtemp fails and error is filled.
  EXPECT_EQ(CreateUniqueFolder(scratch / "missing/x-XXXXXX", error), "");
  EXPECT_FALSE(error.empty());
}

}  // namespace

}  // namespace platform
