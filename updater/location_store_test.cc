/*
 * Runs LocationStore against a file in a scratch folder. A missing file must load as defaults, and
 * a store followed by a load must give back every value. The stored file must have owner-only
 * permissions, no clear-text password and no leftover file beside it. Unknown sections and keys
 * must survive a store. Invalid or unreachable files must be refused with a reason and left as
 * they were, and the environment variable must choose the file's path.
 */
#include "updater/location_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <boost/filesystem/operations.hpp>

#include "testkit/environment_override.h"
#include "testkit/run_program.h"
#include "testkit/scratch_folder.h"

namespace updater {
namespace {

using testing::HasSubstr;
using testkit::ReadBytes;
using testkit::WriteBytes;

// The primary location gets a path, port, user and password; the secondary gets only
// useDefaultSource, so its other fields show what is kept.
std::array<LocationChanges, 2> SomeChanges() {
  std::array<LocationChanges, 2> changes;
  changes[0].path = L"http://server/updates";
  changes[0].port = 8080;
  changes[0].user = L"admin";
  // The non-ASCII character checks that the password survives the round trip from wide text to the
  // stored form and back.
  std::wstring password = L"s3cret \u00e4";
  changes[0].password.emplace();
  changes[0].password->Assign(password);
  changes[1].useDefaultSource = true;
  return changes;
}

class LocationStoreTest : public testing::Test {
 protected:
  testkit::ScratchFolder folder_;
  // The config folder does not exist yet, so the first store must create it.
  std::string path_ = folder_ / "config/updater.ini";
  LocationStore store_{path_};
};

TEST_F(LocationStoreTest, MissingFileGivesEmptyLocations) {
  UpdateLocations locations;
  std::string error;
  ASSERT_TRUE(store_.Load(locations, error)) << error;
  EXPECT_EQ(locations[1].path, L"");
  // The secondary location is checked here; Load gives both locations these same defaults.
  EXPECT_EQ(locations[1].port, 0);
  EXPECT_FALSE(locations[1].useDefaultSource);
}

TEST_F(LocationStoreTest, StoredValuesReadBackAndThePasswordIsNotInClear) {
  std::string error;
  ASSERT_TRUE(store_.Store(SomeChanges(), error)) << error;
  UpdateLocations locations;
  ASSERT_TRUE(store_.Load(locations, error)) << error;
  EXPECT_EQ(locations[0].path, L"http://server/updates");
  EXPECT_EQ(locations[0].port, 8080);
  EXPECT_EQ(locations[0].user, L"admin");
  EXPECT_EQ(locations[0].password.Text(), L"s3cret \u00e4");
  // The primary's flag was never set in the changes, so it keeps the default false.
  EXPECT_FALSE(locations[0].useDefaultSource);
  EXPECT_TRUE(locations[1].useDefaultSource);

  const std::string content = ReadBytes(path_);
  EXPECT_THAT(content, HasSubstr("[primary]"));
  EXPECT_THAT(content, HasSubstr("port=8080"));
  // Only the absence of the clear text is checked, not the stored form itself.
  EXPECT_EQ(content.find("s3cret"), std::string::npos);
  struct stat status {};
  ASSERT_EQ(stat(path_.c_str(), &status), 0);
  // 0600 means only the owner may read and write the file.
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  // Exactly one entry, updater.ini, must remain in the folder.
  EXPECT_EQ(std::distance(boost::filesystem::directory_iterator(folder_ / "config"),
                          boost::filesystem::directory_iterator()),
            1);  // no temporary file is left
}

TEST_F(LocationStoreTest, ChangesKeepWhatTheyDoNotTouch) {
  boost::filesystem::create_directories(folder_ / "config");
  // The file has no [primary] section, so the store must add one. The secondary path "\\old\share"
  // has backslashes, which are not escaped and come back unchanged.
  WriteBytes(path_,
                 "[general]\nchannel=beta\n[secondary]\npath=\\\\old\\share\nport=0\n"
                 "user=keeper\nproxy=none\n");
  std::string error;
  ASSERT_TRUE(store_.Store(SomeChanges(), error)) << error;
  UpdateLocations locations;
  ASSERT_TRUE(store_.Load(locations, error)) << error;
  // The changes set only the secondary's useDefaultSource, so its path and user come from the
  // file.
  EXPECT_EQ(locations[1].path, L"\\\\old\\share");
  EXPECT_EQ(locations[1].user, L"keeper");
  const std::string content = ReadBytes(path_);
  EXPECT_THAT(content, HasSubstr("channel=beta"));
  EXPECT_THAT(content, HasSubstr("proxy=none"));
}

TEST_F(LocationStoreTest, FileThatIsNotValidIsLeftAloneWithAReason) {
  boost::filesystem::create_directories(folder_ / "config");
  const struct {
    std::string content;
    std::string reason;
  } cases[] = {
      {"[primary\npath=x\n", "is not a valid configuration file"},
      {"[primary]\nport=http\n", "\"port\" of the primary location"},
      {"[secondary]\nport=70000\n", "\"port\" of the secondary location"},
      {"[primary]\nuseDefaultSource=maybe\n", "\"useDefaultSource\" of the primary location"},
      {"[primary]\npassword=bm06NDNvO22ctUDjysEe\n", "\"password\" of the primary location"},
  };
  // The cases are an unterminated section header, a port that is not digits, a port above 65535,
  // an unknown flag word and a password that Reveal refuses.
  for (const auto& c : cases) {
    WriteBytes(path_, c.content);
    std::string error;
    // Store parses the file before applying changes, so each invalid file fails the store and
    // leaves its content unchanged.
    EXPECT_FALSE(store_.Store(SomeChanges(), error));
    EXPECT_THAT(error, HasSubstr(c.reason));
    EXPECT_THAT(error, HasSubstr(path_));
    EXPECT_EQ(ReadBytes(path_), c.content);
  }
}

TEST_F(LocationStoreTest, FileThatCannotBeReachedIsAFailureWithAReason) {
  // A file named "config" stands where the folder should be, so stat fails with ENOTDIR, whose
  // text is "Not a directory".
  WriteBytes(folder_ / "config", "a file where the folder should be");
  std::string error;
  EXPECT_FALSE(store_.Store(SomeChanges(), error));
  EXPECT_THAT(error, HasSubstr(path_));
  EXPECT_THAT(error, HasSubstr("Not a directory"));
  EXPECT_EQ(ReadBytes(folder_ / "config"), "a file where the folder should be");
}

TEST_F(LocationStoreTest, SettingNamesTheFile) {
  {
    // The inner block ends this override before the one below removes the variable.
    const testkit::EnvironmentOverride config("VARNEX_UPDATER_CONFIG", path_);
    EXPECT_EQ(UpdaterConfigPath(), path_);
  }
  // std::nullopt removes the variable, so the default path is expected.
  const testkit::EnvironmentOverride unset("VARNEX_UPDATER_CONFIG", std::nullopt);
  EXPECT_EQ(UpdaterConfigPath(), "/etc/varnex/updater.ini");
}

}  // namespace
}  // namespace updater
