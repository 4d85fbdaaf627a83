// The Windows Retarget.exe under Wine: real COM creation of the updater component, the Windows
// text conversions and the obfuscation library built for Windows, against texts obscured here.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "obfuscation/obscurity/obfuscation.h"
#include "testkit/scratch_folder.h"
#include "tests/wine/wine_fixture.h"
#include "updater/location_store.h"

namespace {

using testkit::ProgramResult;
using tests::Prefix;
using tests::RunUnderWine;

constexpr char kSuccessLine[] = "The configuration was updated successfully.\r\n";

std::string Obscured(const std::wstring& password) {
  std::string text;
  Obscurity::Obfuscation().Obscure(password, text);
  return text;
}

class RetargetUnderWineTest : public testing::Test {
 protected:
  // The store starts absent in every test, because the path lies inside this fixture's fresh
  // scratch folder.
  ProgramResult Retarget(Prefix prefix, const std::vector<std::string>& arguments) {
    return RunUnderWine(prefix, tests::WindowsProgram("Retarget.exe"), arguments,
                        {{"VARNEX_UPDATER_CONFIG", tests::WindowsPath(store_)}});
  }

  // A failed load records a test failure and still returns the empty locations.
  updater::UpdateLocations Stored() const {
    updater::UpdateLocations locations;
    std::string error;
    EXPECT_TRUE(updater::LocationStore(store_).Load(locations, error)) << error;
    return locations;
  }

  testkit::ScratchFolder folder_;
  std::string store_ = folder_ / "updater.ini";
};

// The bare prefix lacks the component, so creating the COM class fails; Retarget reports the
// result code and exits with 1.
TEST_F(RetargetUnderWineTest, UnregisteredClassGivesTheCreationMessage) {
  const ProgramResult result = Retarget(Prefix::kBare, {"\\\\server\\updates"});
  EXPECT_EQ(result.exitCode, 1) << result.err;
  EXPECT_EQ(result.out,
            "Could not create an instance of the CVFLConfig COM class. The result was "
            "0x80040154.\r\n");
}

TEST_F(RetargetUnderWineTest, LocationsArriveInTheComponentExactly) {
  // Outside the Basic Multilingual Plane too: the password travels as UTF-16 code units.
  const std::wstring primaryPassword = L"p\u00e4ss w\u00f6rd \"\U0001F511\"";
  const std::wstring secondaryPassword = L"S3cond!";

  // The fourth argument picks the location: "0" fills index 0 and "1" fills index 1. The port 8080
  // comes out of the URL into its own field.
  ProgramResult result = Retarget(
      Prefix::kComponent,
      {"http://updates.example:8080/varnex/", "alice", Obscured(primaryPassword), "0"});
  ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
  EXPECT_EQ(result.out, kSuccessLine);
  // "VARNEX" turns on useDefaultSource and leaves the path empty and the port at 0.
  result = Retarget(Prefix::kComponent, {"VARNEX", "bob", Obscured(secondaryPassword), "1"});
  ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
  EXPECT_EQ(result.out, kSuccessLine);

  updater::UpdateLocations locations = Stored();
  EXPECT_EQ(locations[0].path, L"http://updates.example/varnex/");
  EXPECT_EQ(locations[0].port, 8080);
  EXPECT_FALSE(locations[0].useDefaultSource);
  EXPECT_EQ(locations[0].user, L"alice");
  EXPECT_EQ(locations[0].password.Text(), primaryPassword);
  EXPECT_TRUE(locations[1].useDefaultSource);
  EXPECT_EQ(locations[1].path, L"");
  EXPECT_EQ(locations[1].port, 0);
  EXPECT_EQ(locations[1].user, L"bob");
  EXPECT_EQ(locations[1].password.Text(), secondaryPassword);

  // Only a path: user and password become empty; the other location keeps its values.
  result = Retarget(Prefix::kComponent, {"\\\\server\\share\\updates"});
  ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
  locations = Stored();
  EXPECT_EQ(locations[0].path, L"\\\\server\\share\\updates");
  EXPECT_EQ(locations[0].port, 0);
  EXPECT_EQ(locations[0].user, L"");
  EXPECT_EQ(locations[0].password.Text(), L"");
  EXPECT_EQ(locations[1].user, L"bob");
  EXPECT_EQ(locations[1].password.Text(), secondaryPassword);
}

// The third case has the right number of arguments, but its password is not an obscured text, so
// it fails while the parameter is being read.
TEST_F(RetargetUnderWineTest, FailuresPrintTheirLineAndLeaveTheStoreAlone) {
  const struct {
    std::vector<std::string> arguments;
    std::string line;
  } cases[] = {
      {{}, "Usage: Retargeter path [user] [password] [0|1]\r\n"},
      {{"a", "b", "c", "0", "extra"}, "Usage: Retargeter path [user] [password] [0|1]\r\n"},
      {{"\\\\server\\updates", "carol", "not-an-obfuscated-text", "0"},
       "Could not process the parameter \"not-an-obfuscated-text\"\r\n"},
  };
  for (const auto& c : cases) {
    const ProgramResult result = Retarget(Prefix::kComponent, c.arguments);
    EXPECT_EQ(result.exitCode, 1) << c.line;
    EXPECT_EQ(result.out, c.line);
  }
  // No case wrote the store: the file is still absent.
  EXPECT_FALSE(std::ifstream(store_).good());
}

}  // namespace
