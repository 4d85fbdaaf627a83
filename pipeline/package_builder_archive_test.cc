/*
 * Runs whole packaging runs against a scratch distribution, with a small shell script as the
 * archiver and a few bytes as the self-extractor module. Each test checks what the archive step
 * leaves in the output folder, what it logs and which progress positions it reports. The fixture
 * points TEMP into the scratch folder, so each run's temporary package folder is made there. A
 * finished package is the module bytes, then the configuration block, then the archive bytes.
 */
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "core/string_table.h"
#include "pipeline/package_builder.h"
#include "testkit/environment_override.h"
#include "testkit/test_support.h"

namespace pipeline {

namespace {

namespace fs = boost::filesystem;
using testkit::Distribution;
using testkit::LogCapture;
using testkit::ReadBytes;
using testkit::RecordingProgress;
using testkit::ScratchFolder;
using testkit::WriteBytes;

// The block joined between module and archive; with the script launcher it names setup.vbs as the
// file to run.
const char kSfxConfig[] =
    ";!@Install@!UTF-8!\r\nInstallPath=\"%temp%\\trevalin_temp\"\r\nExecuteFile=\"setup.vbs\"\r\n"
    "Progress=\"No\"\r\n;!@InstallEnd@!";

// Whole runs with a fake archiver that writes a small archive and a fake module, to show how
// the archive step places the package and what it reports.
class ArchiveStepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteBytes(program / "Retarget.exe", "retarget");
    WriteBytes(program / "7za" / "7zSD.sfx", "MZ module");
    FakeArchiver("printf 'archive' > \"$archive\"");
    settings.sourceFolder = distribution.Source();
    settings.programFolder = program.wstring();
    fs::create_directories(output);
  }
  void FakeArchiver(const std::string& body) {
    const fs::path path = program / "7za" / "7za";
    // $archive is the archive to write: the last argument but one.
    WriteBytes(path, "#!/bin/sh\neval \"archive=\\${$(($# - 1))}\"\n" + body + "\n");
    // Without execute permission the run could not start the script.
    fs::permissions(path, fs::owner_all);
  }

  // Each call makes a fresh builder from the settings as they stand, so a test may change them
  // between runs.
  bool Run() {
    PackageBuilder builder(settings, &progress);
    builder.Run();
    return builder.Succeeded();
  }

  // The names in the output folder, sorted.
  std::vector<std::string> OutputEntries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(output)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // The log lines of the archive step, from its first line to its last.
  std::vector<std::string> StepLines(const LogCapture& log) const {
    const std::vector<std::string> lines = log.Lines();
    std::vector<std::string> step;
    bool in = false;
    for (const std::string& line : lines) {
      // The logger adds a space after every item, so each line to match ends in one.
      if (line == "About to create self extracting archive... ") in = true;
      if (in) step.push_back(line);
      // Both the success and the failure line hold this text, so the step ends at whichever comes
      // first.
      if (in && line.find(" an archive at: ") != std::string::npos) break;
    }
    return step;
  }

  ScratchFolder scratch;
  const testkit::EnvironmentOverride temp{"TEMP", scratch.path().string()};
  const testkit::EnvironmentOverride cache{"XDG_CACHE_HOME", (scratch.path() / "cache").string()};
  fs::path program = scratch.path() / "program";
  // The space in this name puts a space into every output path the run hands to the archiver.
  fs::path output = scratch.path() / "out put";
  Distribution distribution{scratch.path() / "dist"};
  core::PackageSettings settings;
  RecordingProgress progress;
};

TEST_F(ArchiveStepTest, OutputFolderGetsTheDefaultPackageName) {
  settings.outputPath = output.wstring();
  settings.outputIsFolder = true;
  // A file of the user's that happens to have the intermediate archive's name.
  WriteBytes(output / "trevalin_archive.7z", "the user's own");
  LogCapture log;
  ASSERT_TRUE(Run()) << log.Text();
  EXPECT_EQ(ReadBytes(output / "VarnexEndpoint.exe"), std::string("MZ module") + kSfxConfig + "archive");
  EXPECT_EQ(ReadBytes(output / "trevalin_archive.7z"), "the user's own");
  // The intermediate archive was made in a folder of its own that is gone now, so the user's file
  // keeps its bytes and only the package lies beside it.
  EXPECT_EQ(OutputEntries(), (std::vector<std::string>{"VarnexEndpoint.exe", "trevalin_archive.7z"}));
  const std::vector<std::string> step = StepLines(log);
  ASSERT_GE(step.size(), 3u);
  EXPECT_EQ(step[1], "About to run self-extracting archive tool... ");
  EXPECT_EQ(step.back(), "Successfully created an archive at: " + output.string() + " ");
  // One position per finished stage: components 20, copy 40, script 60, archive 80, cleanup 100.
  EXPECT_EQ(progress.positions, (std::vector<int>{20, 40, 60, 80, 100}));
  std::wstring text;
  ASSERT_TRUE(core::LoadText(core::kStatusCreatingArchive, text));
  // Statuses are shown in stage order, so the fourth is the archive step's.
  EXPECT_EQ(progress.statusTexts.at(3), text);
}

TEST_F(ArchiveStepTest, OutputFileNamesThePackageInItsFolder) {
  settings.outputPath = (output / "Site A.exe").wstring();
  ASSERT_TRUE(Run());
  EXPECT_EQ(ReadBytes(output / "Site A.exe"), std::string("MZ module") + kSfxConfig + "archive");
  EXPECT_EQ(OutputEntries(), std::vector<std::string>{"Site A.exe"});
}

// With the native launcher the package holds the launcher and its data file in place of
// setup.vbs, and the block names the launcher; without the launcher program there is no package.
TEST_F(ArchiveStepTest, NativeLauncherTakesTheScriptsPlace) {
  // The content folder's entries: the last argument is <folder>/*.
  FakeArchiver("eval \"content=\\${$#}\"; ls \"$(dirname \"$content\")\" > \"$archive\"");
  settings.outputPath = (output / "Native.exe").wstring();
  settings.launcher = core::LauncherKind::kNative;
  {
    LogCapture log;
    // The program folder has no TrevalinLauncher.exe yet, so the run fails and leaves no package.
    EXPECT_FALSE(Run());
    EXPECT_FALSE(fs::exists(output / "Native.exe"));
  }
  WriteBytes(program / "TrevalinLauncher.exe", "launcher");
  LogCapture log;
  ASSERT_TRUE(Run()) << log.Text();
  const std::string block =
      ";!@Install@!UTF-8!\r\nInstallPath=\"%temp%\\trevalin_temp\"\r\n"
      "ExecuteFile=\"TrevalinLauncher.exe\"\r\nProgress=\"No\"\r\n;!@InstallEnd@!";
  // The archive bytes are the content folder's listing: the launcher and its data file are there
  // and setup.vbs is not.
  EXPECT_EQ(ReadBytes(output / "Native.exe"),
            "MZ module" + block +
                "Retarget.exe\nTrevalinLauncher.exe\nTrevalinLauncher.txt\nZODEZODI\n");
  EXPECT_TRUE(log.Has("Added the native launcher and its data file... "));
}

TEST_F(ArchiveStepTest, BareFileNameMeansTheCurrentFolder) {
  settings.outputPath = L"Bare.exe";
  const fs::path saved = fs::current_path();
  fs::current_path(output);
  LogCapture log;
  const bool ok = Run();
  // Restored before the assertion, which would otherwise return early and leave later tests in the
  // output folder.
  fs::current_path(saved);
  ASSERT_TRUE(ok) << log.Text();
  EXPECT_EQ(ReadBytes(output / "Bare.exe"), std::string("MZ module") + kSfxConfig + "archive");
  // A bare name gives the output folder ".", which the success line names.
  EXPECT_TRUE(log.Has("Successfully created an archive at: . "));
}

// Whichever way the step fails, the intermediate archive goes with it.
TEST_F(ArchiveStepTest, FailuresEndTheStepWithoutAPositionAndKeepTheEarlierPackage) {
  struct Case {
    const char* what;
    std::string archiver;
    bool removeModule;
  };
  const Case cases[] = {
      {"archiver fails", "exit 2", false},
      {"archiver fails after writing part of the archive", "printf 'arch' > \"$archive\"; exit 2", false},
      {"join fails", "printf 'archive' > \"$archive\"", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    settings.outputPath = (output / "VarnexEndpoint.exe").wstring();
    WriteBytes(output / "VarnexEndpoint.exe", "earlier package");
    // Written again each time, so that one case's removal of the module does not carry into the
    // next.
    WriteBytes(program / "7za" / "7zSD.sfx", "MZ module");
    if (c.removeModule) fs::remove(program / "7za" / "7zSD.sfx");
    FakeArchiver(c.archiver);
    // Reset so that each case's positions are its own run's.
    progress = RecordingProgress();
    LogCapture log;
    EXPECT_FALSE(Run());
    // Positions stop after the script stage: a failed archive step reports neither 80 nor 100.
    EXPECT_EQ(progress.positions, (std::vector<int>{20, 40, 60}));
    const std::vector<std::string> step = StepLines(log);
    ASSERT_FALSE(step.empty());
    EXPECT_EQ(step.back(), "Failed to create an archive at: " + output.string() + " ");
    // Neither the intermediate archive's folder nor a partial package is left behind, and the
    // earlier package keeps its bytes.
    EXPECT_EQ(OutputEntries(), std::vector<std::string>{"VarnexEndpoint.exe"});
    EXPECT_EQ(ReadBytes(output / "VarnexEndpoint.exe"), "earlier package");
  }
}

}  // namespace

}  // namespace pipeline
