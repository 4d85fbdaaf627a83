/*
 * Tests the application layer without building a package. It covers the early --help and --version
 * handling with its usage text, and whole InitInstance runs that fail in the parser or the checks,
 * in both the dialog and the command-line mode. Such runs must exit 82. Most must leave exactly
 * the failure line naming the log file on the error stream, preceded only by an option error's own
 * line where there is one.
 */
#include "app/trevalin_app.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "testkit/environment_override.h"
#include "testkit/test_support.h"

namespace app {

namespace {

using testkit::LogCapture;

// The line ShowErrorBox writes, built from the same log path, so these tests hold only while the
// string table keeps this caption and wording.
std::string ErrorLine() {
  return "Varnex Trevalin: Package generation failed. See \"" +
         boost::filesystem::path(core::CLogging::Instance().GetLogFilePath()).string() +
         "\" for details.\n";
}

// Wrong case, a single dash or extra arguments all make the request fall through, and then nothing
// may be printed.
TEST(InformationRequestTest, OnlyAloneAndExact) {
  const struct {
    std::vector<std::string> arguments;
    bool handled;
  } cases[] = {
      {{"--help"}, true},    {{"--version"}, true},          {{}, false},
      {{"--HELP"}, false},   {{"--help", "-cli"}, false},    {{"-cli", "--version"}, false},
      {{"-help"}, false},
  };
  for (const auto& c : cases) {
    std::ostringstream out;
    EXPECT_EQ(HandleInformationRequest(c.arguments, out), c.handled)
        << (c.arguments.empty() ? "" : c.arguments[0]);
    EXPECT_EQ(out.str().empty(), !c.handled);
  }
  std::ostringstream version;
  HandleInformationRequest({"--version"}, version);
  // rfind from position 0 checks only that the version output starts with "trevalin ".
  EXPECT_EQ(version.str().rfind("trevalin ", 0), 0u);
}

TEST(InformationRequestTest, UsageNamesEveryOption) {
  std::ostringstream usage;
  HandleInformationRequest({"--help"}, usage);
  std::vector<std::wstring> options{L"-cli", L"-dsfpath", L"-sfxpath", L"-vflonly",
                                    L"-arch",   L"-nocheck", L"-nodetect", L"-launcher"};
  // Every row of the setup option table adds its name, so a new table row without its usage line
  // fails here.
  for (const auto& row : core::PackageSettings().setupOptionTable) options.push_back(row.first);
  for (const auto& option : options) {
    const std::string name(option.begin(), option.end());
    EXPECT_NE(usage.str().find("  " + name + " "), std::string::npos) << name;
  }
}

class TrevalinAppTest : public ::testing::Test {
 protected:
  int Run(const std::vector<std::string>& arguments) {
    CTrevalinApp app(errors);
    EXPECT_FALSE(app.InitInstance(arguments, L"/opt/trevalin"));
    return app.ExitInstance();
  }
  std::ostringstream errors;
};

TEST_F(TrevalinAppTest, InvalidObfuscatedPasswordEndsEitherModeBeforeAnythingElse) {
  for (const bool commandLine : {false, true}) {
    errors.str("");
    std::vector<std::string> arguments{"-opwd", "not base64!"};
    if (commandLine) arguments.push_back("-cli");
    EXPECT_EQ(Run(arguments), 82);
    EXPECT_EQ(errors.str(), ErrorLine()) << commandLine;
  }
}

// An unknown -launcher value throws OptionError, whose own line must precede the failure line in
// both modes.
TEST_F(TrevalinAppTest, UnknownLauncherEndsEitherModeWithItsReason) {
  for (const bool commandLine : {false, true}) {
    errors.str("");
    std::vector<std::string> arguments{"-launcher", "powershell"};
    if (commandLine) arguments.push_back("-cli");
    EXPECT_EQ(Run(arguments), 82);
    EXPECT_EQ(errors.str(), "Option -launcher takes native or vbscript, not \"powershell\"\n" +
                                ErrorLine())
        << commandLine;
  }
}

// -cli alone leaves the source folder empty. The checks fail, and the reason appears only in the
// log.
TEST_F(TrevalinAppTest, FailedChecksEndTheCommandLineRunWithTheErrorLine) {
  const LogCapture log;
  EXPECT_EQ(Run({"-cli"}), 82);
  EXPECT_EQ(errors.str(), ErrorLine());
  EXPECT_TRUE(log.Has("Source folder cannot be blank. Enter a software distribution location and "
                      "try again. "));
}

// With DISPLAY and WAYLAND_DISPLAY emptied, the dialog cannot open. Its own message reaches the
// error stream but the failure line does not, and the log still shows that the arguments were
// parsed and checked.
TEST_F(TrevalinAppTest, WithoutCliOrDisplayTheDialogCannotOpen) {
  const LogCapture log;
  const testkit::EnvironmentOverride noDisplay("DISPLAY", "");
  const testkit::EnvironmentOverride noWayland("WAYLAND_DISPLAY", "");
  EXPECT_EQ(Run({"-dsfpath", "/nonexistent"}), 82);
  EXPECT_NE(errors.str().find("cannot show the dialog: no display"), std::string::npos);
  EXPECT_EQ(errors.str().find("Package generation failed"), std::string::npos);
  // The command line was read and checked all the same.
  EXPECT_TRUE(log.Has("Package source path set to:  /nonexistent "));
  EXPECT_TRUE(log.Has("Source path:  /nonexistent  does not exist "));
}

}  // namespace

}  // namespace app
