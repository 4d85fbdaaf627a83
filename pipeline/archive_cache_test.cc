/*
 * Tests the archive key and the archive cache in scratch folders. MakeInputs builds a small
 * content tree, an archiver file and switches; each key case changes one thing and checks whether
 * the 32-digit key moves. The cache tests open a cache in a scratch folder and store archives of
 * known size and fill byte. They then fetch, damage, age or evict entries and read the folder's
 * listing to see what is left. Times set with utimes order entries and temporary files for
 * eviction. One test runs two storing threads against a fetching loop on the same key.
 */
#include "pipeline/archive_cache.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <functional>
#include <thread>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "testkit/environment_override.h"
#include "testkit/scratch_folder.h"

namespace pipeline {

namespace {

namespace fs = boost::filesystem;

// A small package folder: a distribution tree, Retarget.exe and the per-package script.
ArchiveKeyInputs MakeInputs(const testkit::ScratchFolder& scratch) {
  // The tree has nested files, a file beside the nested folder and an empty folder, so cases can
  // change content, layout and entry type separately.
  testkit::WriteBytes(scratch.path() / "content/ZODEZODI/vfl/setup.exe", "vfl program");
  testkit::WriteBytes(scratch.path() / "content/ZODEZODI/vfl/data/a.bin", "abc");
  testkit::WriteBytes(scratch.path() / "content/ZODEZODI/vfl/data/b.bin", "def");
  testkit::WriteBytes(scratch.path() / "content/ZODEZODI/dsfsync.upd", "marker");
  // The empty logs folder lets a case turn it into an empty file of the same name, which changes
  // the entry's type but not any content.
  fs::create_directories(scratch.path() / "content/ZODEZODI/logs");
  testkit::WriteBytes(scratch.path() / "content/Retarget.exe", "retarget 1");
  // setup.vbs is the one per-package name below, so a change to its content must leave the key as
  // it was.
  testkit::WriteBytes(scratch.path() / "content/setup.vbs", "location A");
  // The archiver program is a plain file here; the key is taken over its content, so any bytes
  // serve.
  testkit::WriteBytes(scratch.path() / "7za", "archiver 26.02");
  ArchiveKeyInputs inputs;
  inputs.contentFolder = scratch / "content";
  inputs.perPackageNames = {"setup.vbs"};
  inputs.archiverProgram = scratch / "7za";
  inputs.switches = {"-mx5", "-mmt", "-ms=e256m"};
  return inputs;
}

// Marks the test failed, without stopping it, when the key comes with an error, and returns the
// key either way.
std::string Key(const ArchiveKeyInputs& inputs) {
  std::string error;
  const std::string key = ComputeArchiveKey(inputs, error);
  EXPECT_EQ(error, "");
  return key;
}

// Sets both access and modification time to the given seconds since the epoch, so eviction order
// does not depend on how fast the test runs; a failed ASSERT returns only from this helper.
void SetTime(const std::string& path, long seconds) {
  const struct timeval times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimes(path.c_str(), times), 0) << path;
}

// Each case starts from a fresh tree, takes a key, applies one change and compares; keyChanges
// says whether the key must differ. The false cases pin what the key ignores: per-package content,
// timestamps, permissions and where the content folder lies.
TEST(ArchiveKeyTest, ChangesExactlyWhenWhatGoesIntoTheArchiveChanges) {
  using Change = std::function<void(const testkit::ScratchFolder&, ArchiveKeyInputs&)>;
  const auto content = [](const testkit::ScratchFolder& s, const std::string& name) {
    return s.path() / "content" / name;
  };
  const struct {
    const char* what;
    Change change;
    bool keyChanges;
  } cases[] = {
      {"nothing", [](auto&, auto&) {}, false},
      {"one byte of a distribution file, same size",
       [&](auto& s, auto&) { testkit::WriteBytes(content(s, "ZODEZODI/vfl/data/a.bin"), "abd"); },
       true},
      {"a byte moved from one file to the next",
       [&](auto& s, auto&) {
         // Six bytes in total before and after, only split differently, so the key must keep file
         // boundaries and not just the joined bytes.
         testkit::WriteBytes(content(s, "ZODEZODI/vfl/data/a.bin"), "abcd");
         testkit::WriteBytes(content(s, "ZODEZODI/vfl/data/b.bin"), "ef");
       },
       true},
      {"a file added",
       [&](auto& s, auto&) { testkit::WriteBytes(content(s, "ZODEZODI/vfl/c.bin"), ""); }, true},
      {"a file removed",
       [&](auto& s, auto&) { fs::remove(content(s, "ZODEZODI/vfl/data/b.bin")); }, true},
      {"a file renamed",
       [&](auto& s, auto&) {
         // The new name differs only in letter case, and the key must still tell the two apart.
         fs::rename(content(s, "ZODEZODI/vfl/data/b.bin"), content(s, "ZODEZODI/vfl/data/B.bin"));
       },
       true},
      {"a file moved to another folder",
       [&](auto& s, auto&) {
         fs::rename(content(s, "ZODEZODI/vfl/data/b.bin"), content(s, "ZODEZODI/vfl/b.bin"));
       },
       true},
      {"an empty folder added",
       [&](auto& s, auto&) { fs::create_directory(content(s, "ZODEZODI/empty")); }, true},
      {"an empty folder turned into an empty file",
       [&](auto& s, auto&) {
         // Same name and no content on either side; only the entry type differs.
         fs::remove(content(s, "ZODEZODI/logs"));
         testkit::WriteBytes(content(s, "ZODEZODI/logs"), "");
       },
       true},
      {"a new Retarget.exe",
       [&](auto& s, auto&) { testkit::WriteBytes(content(s, "Retarget.exe"), "retarget 2"); },
       true},
      {"another archiver program",
       [](auto& s, auto&) { testkit::WriteBytes(s.path() / "7za", "archiver 26.03"); }, true},
      {"the program behind an archiver script",
       [](auto& s, auto& inputs) {
         testkit::WriteBytes(s.path() / "real-7za", "archiver 26.02");
         // The archiver becomes a shell script that runs real-7za. The check inside the case shows
         // the key follows real-7za's content as well, since only that file changes between the
         // two keys.
         testkit::WriteBytes(s.path() / "7za", "#!/bin/sh\nexec " + (s / "real-7za") + " \"$@\"\n");
         const std::string before = Key(inputs);
         testkit::WriteBytes(s.path() / "real-7za", "archiver 26.03");
         EXPECT_NE(Key(inputs), before);
       },
       true},
      {"other switches", [](auto&, auto& inputs) { inputs.switches[0] = "-mx9"; }, true},
      {"another per-package file name",
       [](auto&, auto& inputs) { inputs.perPackageNames = {"TrevalinLauncher.txt"}; }, true},
      {"the per-package file's content",
       [&](auto& s, auto&) { testkit::WriteBytes(content(s, "setup.vbs"), "location B, longer"); },
       false},
      {"timestamps of files and folders",
       [&](auto& s, auto&) {
         // Both a file's and a folder's times change, so neither kind of timestamp may feed the
         // key.
         SetTime(content(s, "ZODEZODI/vfl/setup.exe").string(), 1000);
         SetTime(content(s, "ZODEZODI/vfl").string(), 2000);
       },
       false},
      {"permissions",
       [&](auto& s, auto&) {
         // The file stays readable by its owner, so the key can still read it while its mode
         // differs.
         fs::permissions(content(s, "Retarget.exe"), fs::owner_read);
       },
       false},
      {"the same files in another content folder",
       [](auto& s, auto& inputs) {
         // Moving the whole tree must keep the key, so only paths relative to the content folder
         // count.
         fs::rename(s.path() / "content", s.path() / "elsewhere");
         inputs.contentFolder = s / "elsewhere";
       },
       false},
  };
  // A new ScratchFolder per case keeps one case's change out of the next; SCOPED_TRACE names the
  // case in any failure.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testkit::ScratchFolder scratch;
    ArchiveKeyInputs inputs = MakeInputs(scratch);
    const std::string before = Key(inputs);
    // The length is checked before comparing so an empty key from an error cannot pass the
    // "nothing" case.
    ASSERT_EQ(before.size(), 32u);
    c.change(scratch, inputs);
    EXPECT_EQ(Key(inputs) != before, c.keyChanges);
  }
}

// A missing archiver program makes the inputs unreadable: the key is empty and the error names the
// path that failed.
TEST(ArchiveKeyTest, UnreadableContentGivesNoKey) {
  testkit::ScratchFolder scratch;
  ArchiveKeyInputs inputs = MakeInputs(scratch);
  inputs.archiverProgram = scratch / "missing-7za";
  std::string error;
  EXPECT_EQ(ComputeArchiveKey(inputs, error), "");
  EXPECT_NE(error.find("missing-7za"), std::string::npos);
}

// The first block's override ends with its scope; afterwards both an empty and a relative
// XDG_CACHE_HOME must fall back to HOME.
TEST(ArchiveCacheTest, FolderFollowsXdgCacheHomeElseHome) {
  {
    const testkit::EnvironmentOverride xdg("XDG_CACHE_HOME", std::string("/x/cache"));
    EXPECT_EQ(DefaultArchiveCacheFolder(), "/x/cache/trevalin");
  }
  const testkit::EnvironmentOverride home("HOME", std::string("/home/u"));
  for (const char* value : {"", "relative/cache"}) {
    const testkit::EnvironmentOverride xdg("XDG_CACHE_HOME", std::string(value));
    EXPECT_EQ(DefaultArchiveCacheFolder(), "/home/u/.cache/trevalin") << value;
  }
}

// An empty reason means Open must succeed and leave the folder with mode exactly 0700; otherwise
// Open must fail with a reason containing the given text.
TEST(ArchiveCacheTest, OnlyAPrivateFolderOfTheUserIsUsed) {
  const struct {
    const char* what;
    std::function<void(const std::string& folder)> prepare;
    const char* reason;  // empty: usable
  } cases[] = {
      {"missing, with missing parents", [](const std::string&) {}, ""},
      {"a private folder",
       [](const std::string& f) {
         fs::create_directories(f);
         ::chmod(f.c_str(), 0700);
       },
       ""},
      {"a symbolic link to a private folder",
       [](const std::string& f) {
         // The link's target is itself private, so the refusal comes from the link alone.
         fs::create_directories(f + "-real");
         ::chmod((f + "-real").c_str(), 0700);
         fs::create_symlink(f + "-real", f);
       },
       "is a symbolic link"},
      {"a folder others may read",
       [](const std::string& f) {
         // Group and others get read and search rights but not write, and Open must still refuse
         // the folder.
         fs::create_directories(f);
         ::chmod(f.c_str(), 0755);
       },
       "open to other users"},
      {"a file", [](const std::string& f) { testkit::WriteBytes(f, "x"); }, "not a folder"},
      {"another user's folder",
       [](const std::string& f) {
         fs::create_directories(f);
         ::chmod(f.c_str(), 0700);
         // Only root can give the folder to another user id; for anyone else the loop skips this
         // case.
         if (::geteuid() == 0) {
           EXPECT_EQ(::chown(f.c_str(), 65534, 65534), 0);
         }
       },
       "belongs to another user"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Without root the folder would still be the tester's own and Open would accept it, so the
    // case is skipped.
    if (std::string(c.what) == "another user's folder" && ::geteuid() != 0) continue;
    testkit::ScratchFolder scratch;
    // The folder lies two levels below home; only the first case leaves .cache missing as well, to
    // show Open creates missing parents.
    const std::string folder = scratch / "home/.cache/trevalin";
    fs::create_directories(scratch.path() / "home");
    if (std::string(c.what) != "missing, with missing parents") {
      fs::create_directories(scratch.path() / "home/.cache");
    }
    c.prepare(folder);
    ArchiveCache cache;
    std::string reason;
    const bool opened = cache.Open(folder, 1 << 20, reason);
    if (std::string(c.reason).empty()) {
      EXPECT_TRUE(opened) << reason;
      struct stat status {};
      // lstat checks the path itself rather than a link's target; masking with 07777 keeps the
      // setuid, setgid and sticky bits too, so they must all be clear.
      ASSERT_EQ(::lstat(folder.c_str(), &status), 0);
      EXPECT_EQ(status.st_mode & 07777, 0700u);
    } else {
      EXPECT_FALSE(opened);
      EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    }
  }
}

// Opens a cache with a 1000-byte limit in scratch/cache before each test; archives are scratch
// files of a given size and fill byte, and a key is 32 copies of one character.
class ArchiveCacheStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string reason;
    ASSERT_TRUE(cache.Open(folder, 1000, reason)) << reason;
  }
  // Lists every name in the cache folder, temporary files included, in directory order.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }
  std::string Archive(const std::string& name, std::size_t size, char fill) {
    const std::string path = scratch / name;
    testkit::WriteBytes(path, std::string(size, fill));
    return path;
  }
  // 32 characters, the length of a real key.
  static std::string KeyOf(char digit) { return std::string(32, digit); }

  testkit::ScratchFolder scratch;
  // Members initialize in declaration order, so scratch exists before folder is derived from it.
  const std::string folder = scratch / "cache";
  ArchiveCache cache;
};

TEST_F(ArchiveCacheStoreTest, StoredArchiveComesBackWholeUnderItsKeyOnly) {
  std::string detail;
  ASSERT_TRUE(cache.Store(KeyOf('a'), Archive("a.7z", 300, 'A'), detail)) << detail;
  // A miss must leave nothing at the target.
  EXPECT_EQ(cache.Fetch(KeyOf('b'), scratch / "miss.7z", detail), ArchiveCache::Fetched::kMiss);
  EXPECT_FALSE(fs::exists(scratch / "miss.7z"));
  ASSERT_EQ(cache.Fetch(KeyOf('a'), scratch / "hit.7z", detail), ArchiveCache::Fetched::kHit);
  EXPECT_EQ(testkit::ReadBytes(scratch / "hit.7z"), std::string(300, 'A'));
  // Storing again under the key replaces the entry.
  ASSERT_TRUE(cache.Store(KeyOf('a'), Archive("a2.7z", 200, 'B'), detail)) << detail;
  // Storing under the same key removes the older entry, leaving one file.
  EXPECT_EQ(Entries().size(), 1u);
  ASSERT_EQ(cache.Fetch(KeyOf('a'), scratch / "hit2.7z", detail), ArchiveCache::Fetched::kHit);
  EXPECT_EQ(testkit::ReadBytes(scratch / "hit2.7z"), std::string(200, 'B'));
}

// Each case stores a fresh 300-byte archive and damages the single entry file on disk. The fetch
// must report kDamaged, leave no target and remove the entry, so the next case starts from an
// empty folder.
TEST_F(ArchiveCacheStoreTest, DamagedEntryIsNeverUsedAndIsDiscarded) {
  const struct {
    const char* what;
    std::function<void(const std::string& entry)> damage;
  } cases[] = {
      {"truncated", [](const std::string& e) { ASSERT_EQ(::truncate(e.c_str(), 100), 0); }},
      {"one byte changed",
       [](const std::string& e) {
         std::string bytes = testkit::ReadBytes(e);
         // Position 150 lies inside the 300 bytes, so the size stays and only the hash check can
         // notice.
         bytes[150] = 'X';
         testkit::WriteBytes(e, bytes);
       }},
      {"emptied", [](const std::string& e) { testkit::WriteBytes(e, ""); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string detail;
    ASSERT_TRUE(cache.Store(KeyOf('a'), Archive("a.7z", 300, 'A'), detail)) << detail;
    ASSERT_EQ(Entries().size(), 1u);
    c.damage(folder + "/" + Entries()[0]);
    const std::string target = scratch / "fetched.7z";
    EXPECT_EQ(cache.Fetch(KeyOf('a'), target, detail), ArchiveCache::Fetched::kDamaged);
    EXPECT_FALSE(fs::exists(target));
    EXPECT_TRUE(Entries().empty());
  }
}

TEST_F(ArchiveCacheStoreTest, WhatACrashedRunLeftIsNotTrusted) {
  // A temporary file, even one holding a whole archive, is no entry; nor is a file under an
  // entry's name whose content does not match it.
  testkit::WriteBytes(folder + "/.tmp-abcdef", std::string(300, 'A'));
  // A file named like an entry for key a, whose content does not match the hash in its name;
  // fetching key a must report it damaged.
  testkit::WriteBytes(folder + "/" + KeyOf('a') + "-" + KeyOf('0') + ".7z", std::string(30, 'A'));
  std::string detail;
  // Key b has no entry, and the temporary file holding a whole archive does not count as one.
  EXPECT_EQ(cache.Fetch(KeyOf('b'), scratch / "t.7z", detail), ArchiveCache::Fetched::kMiss);
  EXPECT_EQ(cache.Fetch(KeyOf('a'), scratch / "t.7z", detail), ArchiveCache::Fetched::kDamaged);
  // A stale temporary file goes with the next eviction; a recent one may be a live run's.
  testkit::WriteBytes(folder + "/.tmp-123456", "partial");
  // The damaged entry is gone after the fetch above. .tmp-abcdef is backdated to 1000 seconds
  // after the epoch and so is stale, while .tmp-123456 was just written; Evict must keep only the
  // recent one.
  SetTime(folder + "/.tmp-abcdef", 1000);
  cache.Evict();
  EXPECT_EQ(Entries(), std::vector<std::string>{".tmp-123456"});
}

TEST_F(ArchiveCacheStoreTest, OldestEntriesGoFirstAndUseMakesAnEntryNew) {
  std::string detail;
  // 400 + 400 fit the 1000-byte limit; a third evicts the least recently used.
  ASSERT_TRUE(cache.Store(KeyOf('a'), Archive("a.7z", 400, 'A'), detail)) << detail;
  ASSERT_TRUE(cache.Store(KeyOf('b'), Archive("b.7z", 400, 'B'), detail)) << detail;
  for (const std::string& name : Entries()) {
    // Entry names begin with their key, so the entry for key a is made older than b's.
    SetTime(folder + "/" + name, name[0] == 'a' ? 1000 : 2000);
  }
  // Fetching a makes it the newest; c's 400 bytes then bring the total to 1200, over the 1000
  // limit, and b, now the oldest, is evicted.
  ASSERT_EQ(cache.Fetch(KeyOf('a'), scratch / "a-used.7z", detail), ArchiveCache::Fetched::kHit);
  ASSERT_TRUE(cache.Store(KeyOf('c'), Archive("c.7z", 400, 'C'), detail)) << detail;
  EXPECT_EQ(cache.Fetch(KeyOf('b'), scratch / "b.out", detail), ArchiveCache::Fetched::kMiss);
  EXPECT_EQ(cache.Fetch(KeyOf('a'), scratch / "a.out", detail), ArchiveCache::Fetched::kHit);
  EXPECT_EQ(cache.Fetch(KeyOf('c'), scratch / "c.out", detail), ArchiveCache::Fetched::kHit);
  // An archive larger than the whole limit is not kept, and nothing is evicted for it.
  EXPECT_FALSE(cache.Store(KeyOf('d'), Archive("d.7z", 1001, 'D'), detail));
  EXPECT_NE(detail.find("larger than the cache limit"), std::string::npos) << detail;
  EXPECT_EQ(Entries().size(), 2u);
}

// Runs sharing the folder store and fetch the same key at once: a fetch finds one whole entry or
// none, never a mixture or a partly written one.
TEST_F(ArchiveCacheStoreTest, RunsAtOnceNeverSeeAPartEntry) {
  std::string reason;
  // Reopening with a 64 MiB limit makes room for two 4 MiB archives; this cache and the two in the
  // threads share the folder as separate runs would.
  ASSERT_TRUE(cache.Open(folder, 64 << 20, reason)) << reason;
  const std::string a = Archive("a.7z", 4 << 20, 'A');
  const std::string b = Archive("b.7z", 4 << 20, 'B');
  const auto storeRepeatedly = [&](const std::string& archive) {
    ArchiveCache other;
    std::string detail;
    ASSERT_TRUE(other.Open(folder, 64 << 20, detail)) << detail;
    // Each thread stores its archive under the same key fifteen times, so the renames of A and B
    // entries interleave with the fetches below.
    for (int i = 0; i < 15; ++i) EXPECT_TRUE(other.Store(KeyOf('k'), archive, detail)) << detail;
  };
  std::thread first(storeRepeatedly, a);
  std::thread second(storeRepeatedly, b);
  for (int i = 0; i < 40; ++i) {
    const std::string target = scratch / ("fetched-" + std::to_string(i));
    std::string detail;
    const ArchiveCache::Fetched fetched = cache.Fetch(KeyOf('k'), target, detail);
    // While entries are replaced and removed, a fetch may miss but must never see a copy that
    // fails its hash.
    ASSERT_NE(fetched, ArchiveCache::Fetched::kDamaged) << detail;
    if (fetched == ArchiveCache::Fetched::kHit) {
      const std::string bytes = testkit::ReadBytes(target);
      // A hit must be all A or all B, never a mixture.
      EXPECT_TRUE(bytes == std::string(4 << 20, 'A') || bytes == std::string(4 << 20, 'B'));
    }
  }
  // Both threads finish before the folder is counted.
  first.join();
  second.join();
  // Whichever run renamed last may have removed the other's entry as older, so one is left at
  // most, and no temporary file.
  EXPECT_LE(Entries().size(), 1u);
}

}  // namespace

}  // namespace pipeline
