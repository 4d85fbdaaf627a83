/*
 * Tests JoinFiles, ReplaceFileAtomically and CopyToNewFile against real files in a fresh folder
 * per test, made by SetUp and removed by TearDown. Each test writes its inputs with Write, calls
 * the function, then checks the bytes with Read, the mode with stat, the start of the error text,
 * and the sorted Names(), where a left-over temporary file would show. FileSizeLimit makes writes
 * fail partway, so that a failed write can be tested.
 */
#include "platform/file_join.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <boost/filesystem/operations.hpp>
#include <csignal>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process.h"

namespace platform {
namespace {

namespace fs = boost::filesystem;

class FileJoinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "file_join_test-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in place, so pattern already holds the unique folder's
    // name when it is stored.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    // Any stop request a test made is cleared first, before the folder is removed.
    ClearStopRequest();
    fs::remove_all(folder_);
  }

  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = Path(name);
    // The unnamed ofstream is closed at the end of this statement, so the file is complete on disk
    // before its path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::string Path(const std::string& name) const { return folder_ + "/" + name; }
  static std::string Read(const std::string& path) {
    std::ostringstream bytes;
    bytes << std::ifstream(path, std::ios::binary).rdbuf();
    return bytes.str();
  }
  // Every name in the folder, so that a left-over temporary file shows.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) names.push_back(entry.path().filename().string());
    // Sorted, so that tests can compare against a literal list whatever order the directory
    // yields.
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string folder_;
};

std::string Pattern(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  // Byte i is (i*131 + seed) % 251, so it always stays below 251; with seed 1 the bytes start 1,
  // 132, 12 (263 % 251). Different seeds give different contents, so sources swapped in the join
  // would show.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + seed) % 251);
  return bytes;
}

TEST_F(FileJoinTest, TargetHoldsEverySourceInOrderAndIsAProgramFile) {
  const std::string module = Pattern(3 * 1024 * 1024 + 17, 1);  // longer than one buffer
  // The explicit length of 28 keeps the bytes after the embedded zero: 18 + 2 + 1 + 6 + 1.
  const std::string config = std::string(";!@Install@!UTF-8!\r\n\0binary\xff", 28);
  const std::string archive = Pattern(70 * 1024 + 3, 2);
  const std::vector<std::string> sources = {Write("module", module), Write("config", config),
                                            Write("empty", ""), Write("archive", archive)};
  Write("package", "an earlier package");
  std::string error;
  ASSERT_TRUE(JoinFiles(sources, Path("package"), error)) << error;
  EXPECT_EQ(error, "");
  EXPECT_TRUE(Read(Path("package")) == module + config + archive);
  // No ".package.partial-" name remains: the temporary file was renamed onto package.
  EXPECT_EQ(Names(), (std::vector<std::string>{"archive", "config", "empty", "module", "package"}));
  struct stat info {};
  ASSERT_EQ(stat(Path("package").c_str(), &info), 0);
  // Only the owner's execute bit is checked; the rest of the mode depends on the running umask.
  EXPECT_NE(info.st_mode & S_IXUSR, 0u);
}

TEST_F(FileJoinTest, FailedJoinLeavesNoPartialFileAndKeepsTheEarlierPackage) {
  const std::string module = Write("module", Pattern(100000, 3));
  const std::string config = Write("config", "config");
  fs::create_directory(Path("folder"));
  struct Case {
    const char* what;
    std::vector<std::string> sources;
    std::string target;
    const char* messageStart;
  };
  // Each case fails at a different step: opening a source, the regular-file check, the final
  // rename, and creating the temporary file.
  const Case cases[] = {
      {"missing source", {module, config, Path("missing.7z")}, Path("package"), "Cannot open "},
      {"source is a folder", {module, Path("folder")}, Path("package"), "Cannot read "},
      {"target is a folder", {module, config}, Path("folder"), "Cannot replace "},
      {"target folder missing", {module}, Path("nowhere/package"), "Cannot create a file in "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Rewritten each round, so every case starts from the same earlier package.
    Write("package", "an earlier package");
    std::string error;
    EXPECT_FALSE(JoinFiles(c.sources, c.target, error));
    // rfind(prefix, 0) answers 0 only when error starts with prefix.
    EXPECT_EQ(error.rfind(c.messageStart, 0), 0u) << error;
    EXPECT_EQ(Read(Path("package")), "an earlier package");
    EXPECT_EQ(Names(), (std::vector<std::string>{"config", "folder", "module", "package"}));
  }
}

TEST_F(FileJoinTest, StopRequestAbandonsTheJoin) {
  const std::string module = Write("module", Pattern(1000, 4));
  Write("package", "an earlier package");
  // The stop is already requested, so the first copy check answers kStopped before any byte is
  // copied.
  RequestStop();
  std::string error;
  EXPECT_FALSE(JoinFiles({module}, Path("package"), error));
  EXPECT_EQ(error, "Stopped on request");
  EXPECT_EQ(Read(Path("package")), "an earlier package");
  EXPECT_EQ(Names(), (std::vector<std::string>{"module", "package"}));
}

TEST_F(FileJoinTest, ReplacedFileHoldsExactlyTheNewContentForItsReaders) {
  const struct {
    FileReaders readers;
    mode_t mode;
    std::string content;
  } cases[] = {
      {FileReaders::kOwnerOnly, 0600, Pattern(3 * 1024 * 1024 + 17, 5)},  // longer than the old
      {FileReaders::kEveryone, 0644, ""},
  };
  for (const auto& c : cases) {
    Write("entry", Pattern(5000, 6));
    // A wide 0666 on the old file shows that the new mode does not come from it.
    ASSERT_EQ(chmod(Path("entry").c_str(), 0666), 0);
    std::string error;
    ASSERT_TRUE(ReplaceFileAtomically(Path("entry"), c.content, c.readers, error)) << error;
    EXPECT_TRUE(Read(Path("entry")) == c.content);
    struct stat info {};
    ASSERT_EQ(stat(Path("entry").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.mode);  // whatever the umask or the old file's mode
    EXPECT_EQ(Names(), std::vector<std::string>{"entry"});
  }
}

// Files of the process may not grow beyond `bytes` while it lives: writes past it fail (EFBIG)
// instead of ending the process.
class FileSizeLimit {
 public:
  // SIGXFSZ is ignored before the limit is lowered, so a write past the limit answers EFBIG
  // instead of the signal ending the process.
  explicit FileSizeLimit(rlim_t bytes) : signal_(std::signal(SIGXFSZ, SIG_IGN)) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, signal_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  // The handler that was in place before, given back at destruction after the limit is restored.
  void (*signal_)(int);
};

TEST_F(FileJoinTest, FailedReplaceKeepsTheOldFileAndLeavesNoTemporaryFile) {
  fs::create_directory(Path("folder"));
  const struct {
    const char* what;
    std::string path;
    bool diskFull;
    std::string messageStart;
  } cases[] = {
      {"folder missing", Path("nowhere/entry"), false,
       "Cannot create a file beside \"" + Path("nowhere/entry") + "\": "},
      {"path is a folder", Path("folder"), false, "Cannot replace \"" + Path("folder") + "\": "},
      // The first write stops short at the limit; the rest cannot be written.
      {"disk full", Path("entry"), true, "Cannot write \"" + Path("entry.")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Write("entry", "old");
    std::string error;
    {
      std::optional<FileSizeLimit> limit;
      // 4096 bytes against 1 MiB of content; the limit is lifted when this block ends, before the
      // file is read back.
      if (c.diskFull) limit.emplace(4096);
      EXPECT_FALSE(ReplaceFileAtomically(c.path, Pattern(1024 * 1024, 7), FileReaders::kEveryone,
                                         error));
    }
    // The disk-full prefix ends at "entry." because the rest of the temporary file's name is
    // random.
    EXPECT_EQ(error.rfind(c.messageStart, 0), 0u) << error;
    EXPECT_EQ(Read(Path("entry")), "old");
    // In the "path is a folder" case the temporary file was fully written before the rename
    // failed; it must be gone here.
    EXPECT_EQ(Names(), (std::vector<std::string>{"entry", "folder"}));
  }
}

TEST_F(FileJoinTest, CopyMakesOnlyNewFilesWithTheSourcePermissions) {
  const std::string bytes = Pattern(2 * 1024 * 1024 + 5, 3);
  const std::string source = Write("source", bytes);
  ASSERT_EQ(chmod(source.c_str(), 0750), 0);
  ASSERT_EQ(CopyToNewFile(source, Path("copy")), 0);
  EXPECT_TRUE(Read(Path("copy")) == bytes);
  struct stat info {};
  ASSERT_EQ(stat(Path("copy").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0750u);

  Write("existing", "kept");
  // The target is opened with O_EXCL, so an existing file is refused and its bytes stay as they
  // were.
  EXPECT_EQ(CopyToNewFile(source, Path("existing")), EEXIST);
  EXPECT_EQ(Read(Path("existing")), "kept");
  EXPECT_EQ(CopyToNewFile(Path("missing"), Path("other")), ENOENT);
  // A folder opens read-only, then fstat shows it is a directory and EISDIR is answered before
  // `to` is created.
  EXPECT_EQ(CopyToNewFile(folder_, Path("other")), EISDIR);
  EXPECT_FALSE(fs::exists(Path("other")));
}

TEST_F(FileJoinTest, CopyNeverWaitsOnAFifoAndRefusesLinksWhenAsked) {
  const std::string source = Write("source", "bytes");
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  // O_NONBLOCK lets the FIFO open return without a writer; it is refused as not a regular file,
  // before the target is created.
  EXPECT_EQ(CopyToNewFile(Path("fifo"), Path("from-fifo")), EINVAL);
  EXPECT_FALSE(fs::exists(Path("from-fifo")));

  ASSERT_EQ(symlink(source.c_str(), Path("link").c_str()), 0);
  // O_NOFOLLOW makes the open of a symbolic link fail with ELOOP.
  EXPECT_EQ(CopyToNewFile(Path("link"), Path("refused"), LinkAtSource::kRefuse), ELOOP);
  EXPECT_FALSE(fs::exists(Path("refused")));
  ASSERT_EQ(CopyToNewFile(Path("link"), Path("followed"), LinkAtSource::kFollow), 0);
  EXPECT_EQ(Read(Path("followed")), "bytes");
}

}  // namespace
}  // namespace platform
