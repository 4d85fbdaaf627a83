/*
 * Tests the sample distribution writer. The written layout must pass the product's own
 * source-folder check, and the bulk options must add exactly the requested file count and bytes.
 * An existing distribution must be refused without being touched. Each test writes into its own
 * scratch folder.
 */
#include "tools/sample_distribution.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <boost/filesystem.hpp>

#include "core/input_validator.h"
#include "testkit/test_support.h"

namespace {

namespace fs = boost::filesystem;

// Adds the number of regular files under folder to files, which the caller starts at zero, and
// returns their total size in bytes.
std::uint64_t TreeBytes(const fs::path& folder, std::uint64_t& files) {
  std::uint64_t bytes = 0;
  for (fs::recursive_directory_iterator entry(folder), end; entry != end; ++entry) {
    if (fs::is_regular_file(entry->status())) {
      bytes += fs::file_size(entry->path());
      ++files;
    }
  }
  return bytes;
}

TEST(SampleDistributionTest, LaysOutADistributionTheChecksAccept) {
  testkit::ScratchFolder scratch;
  const std::string source = tools::WriteSampleDistribution((scratch.path() / "sample").string());
  EXPECT_EQ(fs::path(source), scratch.path() / "sample" / "ZODEZODI");
  // The core source-folder check serves as the acceptance test for the layout.
  EXPECT_TRUE(core::CheckSourceFolder(fs::path(source).wstring(), core::CLogging::Instance()));
  for (const char* component : {"vfl", "zap", "zapper", "korxp", "dfn", "dfn64", "ptk", "ptk64",
                                "qmx", "fwl", "netx", "netx64"}) {
    EXPECT_FALSE(fs::is_empty(fs::path(source) / component)) << component;
  }
  for (const char* file : {"rootcert.pem", "routing.cfg", "qmx/routing.cfg", "setup.exe"}) {
    EXPECT_TRUE(fs::is_regular_file(fs::path(source) / file)) << file;
  }
  struct stat info {};
  ASSERT_EQ(stat((fs::path(source) / "setup.exe").c_str(), &info), 0);
  // setup.exe must keep the owner execute bit that the writer's chmod set.
  EXPECT_TRUE(info.st_mode & S_IXUSR);
  for (const char* folder : {"xgrd", "scrub", "xgrd64", "scrub64"}) {
    EXPECT_FALSE(fs::is_empty(scratch.path() / "sample" / "ZOREZID" / folder)) << folder;
  }
}

TEST(SampleDistributionTest, BulkHasTheAskedSizeAndCount) {
  testkit::ScratchFolder scratch;
  const fs::path plain = scratch.path() / "plain";
  const fs::path bulky = scratch.path() / "bulky";
  tools::WriteSampleDistribution(plain.string());
  tools::SampleOptions options;
  options.bulkFiles = 60;
  options.bulkBytes = 3'000'000;
  // The two trees differ only in their options, so any difference in count and size is the bulk.
  tools::WriteSampleDistribution(bulky.string(), options);
  std::uint64_t plainFiles = 0, bulkyFiles = 0;
  const std::uint64_t plainBytes = TreeBytes(plain / "ZODEZODI", plainFiles);
  const std::uint64_t bulkyBytes = TreeBytes(bulky / "ZODEZODI", bulkyFiles);
  EXPECT_EQ(bulkyFiles, plainFiles + 60);
  // This holds only because the last bulk file takes all the bytes that remain.
  EXPECT_EQ(bulkyBytes, plainBytes + 3'000'000);
}

TEST(SampleDistributionTest, RefusesAnExistingDistribution) {
  testkit::ScratchFolder scratch;
  tools::WriteSampleDistribution(scratch.path().string());
  // The file placed in the existing distribution must survive the refused second call.
  testkit::WriteBytes(scratch.path() / "ZODEZODI" / "mine.txt", "keep");
  EXPECT_THROW(tools::WriteSampleDistribution(scratch.path().string()), std::runtime_error);
  EXPECT_EQ(testkit::ReadBytes(scratch.path() / "ZODEZODI" / "mine.txt"), "keep");
}

}  // namespace
