#include "pipeline/package_check.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/package_settings.h"
#include "pipeline/setup_script_writer.h"
#include "testkit/scratch_folder.h"

namespace pipeline {

namespace {

using Runs = std::vector<std::pair<std::string, std::string>>;

// The script as UTF-16LE with its byte-order mark, one unit per byte of the ASCII text.
std::string Utf16(const std::string& ascii) {
  std::string bytes = "\xFF\xFE";
  for (const char c : ascii) {
    bytes += c;
    bytes += '\0';
  }
  return bytes;
}

// A script written by the setup script writer reads back with its options and update locations,
// password texts as "set", in either encoding the writer uses.
TEST(PackageCheckTest, SetupScriptRunsShowOptionsAndLocationsWithoutPasswordTexts) {
  core::PackageSettings settings;
  settings.componentsInPackage = false;
  settings.silent = true;
  settings.primaryLocation = L"http://updates.example.com/varnex";
  settings.primaryUser = L"updater";
  settings.primaryPassword = L"Scr1pt-Secret";
  settings.useSecondaryLocation = true;
  settings.secondaryLocation = L"\\\\backup\\share";
  settings.secondaryUser = L"carol";
  settings.secondaryPassword = L"Other-Secret";
  settings.AddSetupOption(L"-g", L"group one");
  testkit::ScratchFolder folder;
  ASSERT_TRUE(SetupScriptWriter(settings).WriteScript(folder.wide()));
  const std::string script = testkit::ReadBytes(folder.path() / "setup.vbs");
  const Runs expected = {
      {"setup program",
       "ZODEZODI\\setup.exe -zap R -s -mng no -updp http://updates.example.com/varnex -user "
       "updater -opwd set -g \"group one\""},
      {"update location", "\\\\backup\\share carol set 1"},
  };
  EXPECT_EQ(SetupScriptRuns(script), expected);
  EXPECT_EQ(SetupScriptRuns(Utf16(script)), expected);
  EXPECT_EQ(SetupScriptRuns("not a script\r\n"), Runs{});
}

}  // namespace

}  // namespace pipeline
