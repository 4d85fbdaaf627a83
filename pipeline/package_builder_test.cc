/*
 * Exercises PackageBuilder through three kinds of test: its component choice from settings alone,
 * its naming of the temporary package folder from the environment, and whole runs in a fixture
 * that builds a program folder, a distribution and a TEMP under one scratch folder.
 * ObservingProgress lets a test act while a run is under way, by hooking a status text or progress
 * position to look into the temporary package folder or to disturb it. The run tests then check
 * the status texts, positions, log lines, the output file and the temporary package folder, which
 * is expected to be gone whichever way a run ends.
 */
#include "pipeline/package_builder.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <set>

#include <unistd.h>

#include "core/string_table.h"
#include "platform/process.h"
#include "testkit/environment_override.h"
#include "testkit/test_support.h"

namespace pipeline {

namespace {

namespace fs = boost::filesystem;
using testkit::Distribution;
using testkit::LogCapture;
using testkit::ReadBytes;
using testkit::RecordingProgress;
using testkit::EnvironmentOverride;
using testkit::ScratchFolder;
using testkit::WriteBytes;
using Lines = std::vector<std::string>;

// Expected status texts are loaded from the same string table as the builder's, so the tests
// follow the table's wording rather than repeating it.
std::wstring Text(int id) {
  std::wstring text;
  core::LoadText(id, text);
  return text;
}

// Runs a hook when a chosen status text or position is reported, to look into the run.
class ObservingProgress : public RecordingProgress {
 public:
  // Records first and then runs the hook, so the hook runs inside the builder's call, between the
  // step that reported and the next one.
  void SetStatusText(const std::wstring& text) override {
    RecordingProgress::SetStatusText(text);
    if (const auto hook = onStatus.find(text); hook != onStatus.end()) hook->second();
  }
  // A hook on a position runs each time that exact percent is reported; positions without a hook
  // are only recorded.
  void SetProgress(const int& percent) override {
    RecordingProgress::SetProgress(percent);
    if (const auto hook = onPosition.find(percent); hook != onPosition.end()) hook->second();
  }
  // One hook for each exact text; a second assignment to the same text replaces the first.
  std::map<std::wstring, std::function<void()>> onStatus;
  std::map<int, std::function<void()>> onPosition;
};

// Gives every file and folder below the folder as a relative path with forward slashes, so
// expectations read like "ZODEZODI/vfl/vfl.dat"; a folder that does not exist gives an empty set
// rather than an error.
std::set<std::string> Listing(const fs::path& folder) {
  std::set<std::string> entries;
  if (!fs::exists(folder)) return entries;
  for (fs::recursive_directory_iterator it(folder), end; it != end; ++it) {
    entries.insert(fs::relative(it->path(), folder).generic_string());
  }
  return entries;
}

// SelectComponents is called directly without a run, so each case checks the chosen folders, the
// log lines in order, and that the step reports exactly one status text and position 20.
TEST(SelectComponentsTest, ChoosesFoldersAndLogsProductsInOrder) {
  struct Case {
    const char* what;
    std::function<void(core::PackageSettings&)> choose;
    std::vector<std::wstring> components;
    std::vector<std::wstring> xgrd;
    Lines lines;
  };
  // Each expected log line ends with a blank, as every captured line in these tests does.
  const std::string vfl = "Adding Varnex Freshline to the list ";
  const std::string zap = "Adding Varnex Competitor Removal Tool to the list ";
  const std::string av = "Adding Varnex Anti-Virus to the list ";
  const std::string patch = "Adding Varnex Patch Agent to the list ";
  const std::string netx = "Adding Varnex Malicious Traffic Detection to the list ";
  const std::string start = "About to establish which sub-packages to transfer... ";
  const Case cases[] = {
      {"defaults", [](core::PackageSettings&) {},
       {L"vfl", L"zap", L"zapper", L"korxp", L"dfn", L"dfn64"}, {}, {start, vfl, zap, av}},
      {"updater only",
       [](core::PackageSettings& s) {
         // With the components left out, only the updater folders remain, whatever the other
         // product flags ask for.
         s.componentsInPackage = false;
         s.includePatch = s.managed = s.includeFirewall = s.includeNetx = true;
         s.includeExploitPrevention = true;
       },
       {L"vfl", L"zap", L"zapper"}, {}, {start, vfl, zap}},
      {"32-bit with patch and traffic detection",
       [](core::PackageSettings& s) {
         s.include64Bit = false;
         s.includePatch = s.includeNetx = true;
       },
       {L"vfl", L"zap", L"zapper", L"korxp", L"dfn", L"ptk", L"netx"}, {},
       {start, vfl, zap, av, patch, netx}},
      {"everything",
       [](core::PackageSettings& s) {
         // The traffic detection line is expected twice here, once for netx and once for netx64.
         s.includePatch = s.includeNetx = s.managed = s.includeFirewall = true;
         s.includeExploitPrevention = true;
       },
       {L"vfl", L"zap", L"zapper", L"korxp", L"dfn", L"dfn64", L"ptk", L"ptk64", L"qmx", L"fwl",
        L"netx", L"netx64"},
       {L"xgrd", L"scrub", L"xgrd64", L"scrub64"},
       {start, vfl, zap, av, patch, "Adding Varnex Remote Messaging System to the list ",
        "Adding Varnex Client Firewall to the list ", netx, netx,
        "Adding Exploit Prevention to the list "}},
      {"patch without architecture",
       [](core::PackageSettings& s) {
         // With neither architecture chosen, patching is still logged but no patch folder is
         // chosen, and korxp stays.
         s.include32Bit = s.include64Bit = false;
         s.includePatch = true;
       },
       {L"vfl", L"zap", L"zapper", L"korxp"}, {}, {start, vfl, zap, av, patch}},
      {"exploit prevention with 32-bit only",
       [](core::PackageSettings& s) {
         // The Exploit Prevention folders include their 64-bit ones even though include64Bit is
         // false.
         s.include64Bit = false;
         s.includeExploitPrevention = true;
       },
       {L"vfl", L"zap", L"zapper", L"korxp", L"dfn"},
       {L"xgrd", L"scrub", L"xgrd64", L"scrub64"},
       {start, vfl, zap, av, "Adding Exploit Prevention to the list "}},
  };
  // Settings, progress and log capture are fresh for each case, so no case's lines or positions
  // leak into the next.
  for (const auto& c : cases) {
    core::PackageSettings settings;
    c.choose(settings);
    RecordingProgress progress;
    LogCapture log;
    PackageBuilder builder(settings, &progress);
    PackageBuilder::FolderList components, xgrd;
    builder.SelectComponents(components, xgrd);
    EXPECT_EQ(components, c.components) << c.what;
    EXPECT_EQ(xgrd, c.xgrd) << c.what;
    EXPECT_EQ(log.Lines(), c.lines) << c.what;
    EXPECT_EQ(progress.statusTexts, std::vector<std::wstring>{Text(103)}) << c.what;
    EXPECT_EQ(progress.positions, std::vector<int>{20}) << c.what;
  }
}

// TEMP is used whole with only "Trevalin" appended, blanks kept; without it TMPDIR, then /tmp, is
// used with the effective user id appended, so users sharing the folder get different names. Each
// block restores the variables as it ends.
TEST(TemporaryPackageFolderTest, UsesTempWholeElseAPerUserNameInTheSharedFolder) {
  const std::wstring uid = std::to_wstring(::geteuid());
  {
    EnvironmentOverride temp("TEMP", std::string("/home/a user/tmp dir"));
    EXPECT_EQ(PackageBuilder::TemporaryPackageFolder(), L"/home/a user/tmp dir/Trevalin");
  }
  {
    EnvironmentOverride temp("TEMP", std::nullopt);
    EnvironmentOverride tmpdir("TMPDIR", std::string("/var/tmp"));
    EXPECT_EQ(PackageBuilder::TemporaryPackageFolder(), L"/var/tmp/Trevalin-" + uid);
  }
  {
    EnvironmentOverride temp("TEMP", std::nullopt);
    EnvironmentOverride tmpdir("TMPDIR", std::nullopt);
    EXPECT_EQ(PackageBuilder::TemporaryPackageFolder(), L"/tmp/Trevalin-" + uid);
  }
}

// A program folder with Retarget.exe, a distribution and a TEMP holding a blank.
class PackageBuilderTest : public ::testing::Test {
 protected:
  // TEMP's root has to exist before the run; Retarget.exe's bytes are compared after unpacking.
  PackageBuilderTest() {
    fs::create_directories(tempRoot);
    WriteBytes(programFolder / "Retarget.exe", "retarget program");
    // The real archiver and self-extractor module that the build puts beside the programs.
    const char* build = std::getenv("TREVALIN_BUILD_DIR");
    // Without TREVALIN_BUILD_DIR the path is relative and usually missing, so no archiver is set
    // up; the test that needs the real archiver asserts that it is there.
    const fs::path bin = fs::path(build ? build : "") / "bin" / "7za";
    fs::create_directories(programFolder / "7za");
    if (fs::exists(bin / "7za")) {
      // The archiver is linked so it runs from the build, while the module is copied because its
      // bytes are compared against the package's start.
      fs::create_symlink(fs::canonical(bin / "7za"), programFolder / "7za" / "7za");
      fs::copy_file(bin / "7zSD.sfx", programFolder / "7za" / "7zSD.sfx");
    }
    settings.sourceFolder = distribution.Source();
    settings.programFolder = programFolder.wstring();
    settings.outputPath = (scratch.path() / "out" / "VarnexEndpoint.exe").wstring();
    fs::create_directories(scratch.path() / "out");
    // Looks into the temporary package folder as the archive step starts.
    progress.onStatus[Text(106)] = [this] { packaged = Listing(tempFolder); };
  }

  // Replaces the archiver by a script that ends with the given exit code.
  void FakeArchiver(int exitCode) {
    // Removing first drops the symbolic link, so the script goes into the program folder instead
    // of through the link onto the build's archiver.
    const fs::path path = programFolder / "7za" / "7za";
    fs::remove(path);
    WriteBytes(path, "#!/bin/sh\nexit " + std::to_string(exitCode) + "\n");
    // Owner read, write and execute, so the builder can run the script.
    fs::permissions(path, fs::owner_all);
  }

  void RunBuilder() {
    PackageBuilder builder(settings, &progress);
    builder.Run();
    succeeded = builder.Succeeded();
  }

  std::vector<std::wstring> Statuses(std::initializer_list<int> ids) {
    std::vector<std::wstring> texts;
    for (int id : ids) texts.push_back(Text(id));
    return texts;
  }

  // Members are initialised in declaration order, so scratch comes first: every path below is
  // built from it, and the environment overrides restore TEMP and XDG_CACHE_HOME when the fixture
  // is destroyed.
  ScratchFolder scratch;
  // The blank in the name makes every path handed to the archiver and the log contain a blank.
  fs::path tempRoot = scratch.path() / "te mp";
  fs::path tempFolder = tempRoot / "Trevalin";
  // With TEMP set, the builder's temporary package folder is tempRoot/Trevalin, which is what
  // tempFolder names.
  EnvironmentOverride temp{"TEMP", tempRoot.string()};
  EnvironmentOverride cache{"XDG_CACHE_HOME", (scratch.path() / "cache").string()};
  fs::path programFolder = scratch.path() / "program";
  Distribution distribution{scratch.path() / "dist"};
  core::PackageSettings settings;
  ObservingProgress progress;
  LogCapture log;
  std::set<std::string> packaged;
  bool succeeded = false;
};

TEST_F(PackageBuilderTest, UnmanagedRunCarriesRetargetAndRemovesTheTemporaryFolder) {
  // The stale file must be missing from what was archived, so the folder is emptied before the
  // copy.
  WriteBytes(tempFolder / "stale.txt", "left by an earlier run");
  RunBuilder();
  EXPECT_TRUE(succeeded);
  EXPECT_TRUE(packaged.count("Retarget.exe"));
  EXPECT_TRUE(packaged.count("setup.vbs"));
  EXPECT_TRUE(packaged.count("ZODEZODI/vfl/vfl.dat"));
  EXPECT_FALSE(packaged.count("ZODEZODI/rootcert.pem"));
  EXPECT_FALSE(packaged.count("stale.txt"));
  EXPECT_FALSE(fs::exists(tempFolder));
  // 103 to 108 is the full success path; a failed run ends with 109 instead of 108.
  EXPECT_EQ(progress.statusTexts, Statuses({103, 104, 105, 106, 107, 108}));
  EXPECT_EQ(progress.positions, (std::vector<int>{20, 40, 60, 80, 100}));

  const Lines lines = log.Lines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "*** Starting packaging process *** ");
  EXPECT_EQ(lines[1], "Utility Path:  " + (programFolder / "7za" / "7za").string() + " ");
  EXPECT_EQ(lines[lines.size() - 2], "*** Ending packaging process *** ");
  EXPECT_EQ(lines.back(), "Trevalin completed successfully ");
  const int retarget = log.IndexOf(
      "About to copy Retarget and prerequisite libraries to the temporary package folder... ");
  const int script = log.IndexOf("About to create configuration script... ");
  const int created = log.IndexOf("Created configuration script... ");
  // Retarget is copied before the configuration script is written.
  EXPECT_TRUE(retarget > 0 && retarget < script && script < created);
  EXPECT_TRUE(log.Has("Copying file from:  " + (programFolder / "Retarget.exe").string() +
                      " to: " + (tempFolder / "Retarget.exe").string() + " "));
  EXPECT_FALSE(log.Has("Unable to delete temporary folder "));
}

TEST_F(PackageBuilderTest, PackageIsModuleThenConfigurationBlockThenTheArchiveOfTheFolder) {
  // Fails with a hint when the real archiver was not linked in by the fixture.
  ASSERT_TRUE(fs::exists(programFolder / "7za" / "7za")) << "run through ctest";
  settings.includeExploitPrevention = true;
  distribution.AddXgrd();
  RunBuilder();
  ASSERT_TRUE(succeeded);
  EXPECT_EQ(progress.positions, (std::vector<int>{20, 40, 60, 80, 100}));

  const fs::path out = scratch.path() / "out";
  const std::string module = ReadBytes(programFolder / "7za" / "7zSD.sfx");
  const std::string block =
      ";!@Install@!UTF-8!\r\nInstallPath=\"%temp%\\trevalin_temp\"\r\n"
      "ExecuteFile=\"setup.vbs\"\r\nProgress=\"No\"\r\n;!@InstallEnd@!";
  const std::string package = ReadBytes(out / "VarnexEndpoint.exe");
  // Strictly greater, so an archive part remains after the module and the block.
  ASSERT_GT(package.size(), module.size() + block.size());
  EXPECT_EQ(package.substr(0, module.size()), module);
  EXPECT_EQ(package.substr(module.size(), block.size()), block);
  const std::string archive = package.substr(module.size() + block.size());
  // The archive part must start with the archiver's signature bytes, so the block's end marks
  // where the archive begins.
  EXPECT_EQ(archive.substr(0, 6), std::string("7z\xBC\xAF\x27\x1C", 6));
  // The intermediate archive beside the output is removed once it has been joined into the
  // package.
  EXPECT_FALSE(fs::exists(out / "trevalin_archive.7z"));
  EXPECT_FALSE(fs::exists(tempFolder));

  // What the package unpacks is what the temporary package folder held.
  WriteBytes(scratch.path() / "check" / "archive.7z", archive);
  const fs::path unpacked = scratch.path() / "check" / "unpacked";
  // RunProgram answers the unpacker's exit code; 0 means every entry was extracted.
  ASSERT_EQ(platform::RunProgram({(programFolder / "7za" / "7za").string(), "x", "-bso0", "-bsp0",
                                  "-o" + unpacked.string(),
                                  (scratch.path() / "check" / "archive.7z").string()},
                                 [] {}),
            0u);
  std::set<std::string> expected = packaged;
  // trevalin_setup.txt is in the folder when archiving starts but not in the archive, so it is
  // taken out of what the unpacked tree must match.
  expected.erase("trevalin_setup.txt");
  EXPECT_EQ(Listing(unpacked), expected);
  // Covers deep nesting, a hidden file and the ZOREZID tree that Exploit Prevention adds.
  for (const char* entry : {"setup.vbs", "Retarget.exe", "ZODEZODI/dsfsync.upd",
                            "ZODEZODI/korxp/nested/deep/file.bin", "ZODEZODI/dfn64/.hidden",
                            "ZOREZID/scrub64/scrub64.dat", "ZOREZID/xgrd.ini"}) {
    EXPECT_TRUE(expected.count(entry)) << entry;
  }
  EXPECT_EQ(ReadBytes(unpacked / "Retarget.exe"), "retarget program");
}

TEST_F(PackageBuilderTest, FailedArchiveStepEndsAtPositionSixtyAndRemovesTheFolder) {
  // Exit code 2 from the archiver is a failure: positions stop at 60, and statuses go from the
  // archive step to cleanup (107) and failure (109) with no output file.
  FakeArchiver(2);
  RunBuilder();
  EXPECT_FALSE(succeeded);
  EXPECT_EQ(progress.statusTexts, Statuses({103, 104, 105, 106, 107, 109}));
  EXPECT_EQ(progress.positions, (std::vector<int>{20, 40, 60}));
  EXPECT_TRUE(log.Has("Failed to create an archive at: " + (scratch.path() / "out").string() + " "));
  EXPECT_FALSE(fs::exists(scratch.path() / "out" / "VarnexEndpoint.exe"));
  EXPECT_FALSE(fs::exists(tempFolder));
  EXPECT_EQ(log.Lines().back(), "Trevalin failed ");
}

TEST_F(PackageBuilderTest, ManagedRunLeavesRetargetOutAndCarriesManagementFiles) {
  settings.managed = true;
  // The run still succeeds without Retarget.exe in the program folder, which shows a managed run
  // never copies it.
  fs::remove(programFolder / "Retarget.exe");
  RunBuilder();
  EXPECT_TRUE(succeeded);
  EXPECT_FALSE(packaged.count("Retarget.exe"));
  EXPECT_TRUE(packaged.count("ZODEZODI/rootcert.pem"));
  EXPECT_TRUE(packaged.count("ZODEZODI/qmx/qmx.dat"));
  EXPECT_FALSE(log.Has(
      "About to copy Retarget and prerequisite libraries to the temporary package folder... "));
}

TEST_F(PackageBuilderTest, FailedCopiesSkipTheLaterStepsAndStillRemoveTheFolder) {
  struct Case {
    const char* what;
    const char* missingComponent;  // or nullptr
    bool retargetMissing;
    std::string logged;
  };
  const Case cases[] = {
      {"component missing", "korxp", false,
       "One or more selected features or components are not available in source folder \""},
      {"Retarget.exe missing", nullptr, true, "Boost file system error:"},
  };
  // Each case gets its own distribution, named after the case; settings are shared with the
  // fixture, so the removed Retarget.exe stays removed for any later case.
  for (const auto& c : cases) {
    Distribution fresh(scratch.path() / c.what);
    settings.sourceFolder = fresh.Source();
    if (c.missingComponent) fs::remove_all(fresh.source / c.missingComponent);
    if (c.retargetMissing) fs::remove(programFolder / "Retarget.exe");
    RecordingProgress sink;
    LogCapture capture;
    PackageBuilder builder(settings, &sink);
    builder.Run();
    EXPECT_FALSE(builder.Succeeded()) << c.what;
    // A failed copy jumps from the copy status (104) to cleanup and failure, skipping the script
    // (105) and archive (106) steps.
    EXPECT_EQ(sink.statusTexts, Statuses({103, 104, 107, 109})) << c.what;
    EXPECT_EQ(sink.positions, std::vector<int>{20}) << c.what;
    EXPECT_FALSE(fs::exists(tempFolder)) << c.what;
    EXPECT_TRUE(capture.HasPrefix(c.logged)) << c.what;
    EXPECT_FALSE(capture.Has("About to create configuration script... ")) << c.what;
    EXPECT_FALSE(capture.Has("About to create self extracting archive... ")) << c.what;
    EXPECT_FALSE(capture.Has("Unable to delete temporary folder ")) << c.what;
    EXPECT_EQ(capture.Lines().back(), "Trevalin failed ") << c.what;
  }
}

TEST_F(PackageBuilderTest, StopRequestDuringTheCopyFailsTheRunAndRemovesTheFolder) {
  // The stop is requested as the copy step starts; it is cleared right after the run so the
  // request does not reach other tests in the same process.
  progress.onStatus[Text(104)] = [] { platform::RequestStop(); };
  RunBuilder();
  platform::ClearStopRequest();
  EXPECT_FALSE(succeeded);
  EXPECT_TRUE(log.Has("Copying stopped on request "));
  EXPECT_FALSE(log.Has("Copying root files "));
  EXPECT_EQ(progress.statusTexts, Statuses({103, 104, 107, 109}));
  EXPECT_FALSE(fs::exists(tempFolder));
}

TEST_F(PackageBuilderTest, UnwritableSetupScriptFailsTheRun) {
  // At position 40 a folder named setup.vbs with something inside is made, so the builder cannot
  // write the script file there.
  progress.onPosition[40] = [this] { fs::create_directories(tempFolder / "setup.vbs" / "x"); };
  RunBuilder();
  EXPECT_FALSE(succeeded);
  EXPECT_EQ(progress.statusTexts, Statuses({103, 104, 105, 107, 109}));
  EXPECT_EQ(progress.positions, (std::vector<int>{20, 40}));
  EXPECT_FALSE(log.Has("Created configuration script... "));
  EXPECT_FALSE(log.Has("About to create self extracting archive... "));
  EXPECT_FALSE(fs::exists(tempFolder));
}

TEST_F(PackageBuilderTest, FolderGoneBeforeRemovalIsLoggedAndLeavesTheResult) {
  // The folder is removed just before cleanup, so cleanup fails; the run still counts as
  // successful, but position 100 is never reported.
  progress.onStatus[Text(107)] = [this] { fs::remove_all(tempFolder); };
  RunBuilder();
  EXPECT_TRUE(succeeded);
  EXPECT_TRUE(log.Has("Unable to delete temporary folder "));
  EXPECT_EQ(progress.positions, (std::vector<int>{20, 40, 60, 80}));
  EXPECT_EQ(progress.statusTexts.back(), Text(108));
}

TEST_F(PackageBuilderTest, RefusesATemporaryFolderThatIsASymbolicLink) {
  const fs::path elsewhere = scratch.path() / "precious";
  WriteBytes(elsewhere / "keep.txt", "keep");
  // The temporary package folder is a link to a user's folder; the run must refuse before any
  // step, reporting only the failure status and no position.
  fs::create_directory_symlink(elsewhere, tempFolder);
  RunBuilder();
  EXPECT_FALSE(succeeded);
  EXPECT_EQ(ReadBytes(elsewhere / "keep.txt"), "keep");
  EXPECT_EQ(Listing(elsewhere), std::set<std::string>{"keep.txt"});
  EXPECT_TRUE(fs::is_symlink(tempFolder));
  EXPECT_TRUE(log.Has("Temporary package folder " + tempFolder.string() +
                      " is a symbolic link; refusing to use it "));
  EXPECT_EQ(progress.statusTexts, Statuses({109}));
  EXPECT_TRUE(progress.positions.empty());
  EXPECT_EQ(log.Lines().back(), "Trevalin failed ");
}

TEST_F(PackageBuilderTest, RefusesATemporaryFolderOfAnotherUser) {
  WriteBytes(tempFolder / "theirs.txt", "theirs");
  // Handing the folder to another user id needs privileges, so without them the test is skipped;
  // -1 leaves the group unchanged.
  if (::lchown(tempFolder.c_str(), ::geteuid() + 1, static_cast<gid_t>(-1)) != 0) {
    GTEST_SKIP() << "handing a folder to another user needs privileges";
  }
  RunBuilder();
  EXPECT_FALSE(succeeded);
  EXPECT_EQ(ReadBytes(tempFolder / "theirs.txt"), "theirs");
  EXPECT_EQ(Listing(tempFolder), std::set<std::string>{"theirs.txt"});
  EXPECT_TRUE(log.Has("Temporary package folder " + tempFolder.string() +
                      " belongs to another user; refusing to use it "));
  EXPECT_EQ(progress.statusTexts, Statuses({109}));
}

TEST_F(PackageBuilderTest, MakesTheTemporaryFolderPrivate) {
  // Checked while the run is under way, since the folder is gone afterwards: exactly owner read,
  // write and execute, with nothing for group or others.
  progress.onPosition[20] = [this] {
    EXPECT_EQ(fs::status(tempFolder).permissions() & fs::all_all, fs::owner_all);
  };
  RunBuilder();
  EXPECT_TRUE(succeeded);
}

TEST_F(PackageBuilderTest, UnreadableDistributionEndsTheRunWithAnError) {
  fs::remove_all(distribution.source);
  WriteBytes(distribution.source, "not a folder");
  PackageBuilder builder(settings, &progress);
  // A file where the distribution folder should be makes Run throw instead of returning, so the
  // status texts stop at the copy step and no ending line is logged.
  EXPECT_THROW(builder.Run(), fs::filesystem_error);
  EXPECT_EQ(progress.statusTexts, Statuses({103, 104}));
  EXPECT_FALSE(log.Has("*** Ending packaging process *** "));
}

// What a killed run noted is removed by the next run, but only what has a name this program
// gives: a noted path that names anything else (a user's file) is left alone.
TEST_F(PackageBuilderTest, LeftoversOfAKilledRunAreRemovedAndLogged) {
  // Only the temporary package folder and dot-named work folders and partial files beside the
  // output count as this program's; the undotted names and the unrelated folder must survive.
  const fs::path out = scratch.path() / "out";
  const struct {
    fs::path path;
    bool folder;
    bool removed;
  } noted[] = {
      {tempFolder, true, true},
      {out / ".trevalin_archive-Ab12Cd", true, true},
      {out / ".VarnexEndpoint.exe.partial-Xy34Zw", false, true},
      {out / "trevalin_archive.7z", false, false},
      {out / "VarnexEndpoint.exe.partial-Xy34Zw", false, false},
      {scratch.path() / "precious", true, false},
  };
  std::string record;
  for (const auto& n : noted) {
    // Folders get a file inside, so checking that file shows whether the folder's content was
    // removed.
    WriteBytes(n.folder ? n.path / "inside" : n.path, "left");
    record += n.path.string() + "\n";
  }
  WriteBytes(tempRoot / "Trevalin.lock", record);
  RunBuilder();
  EXPECT_TRUE(succeeded);
  for (const auto& n : noted) {
    EXPECT_EQ(fs::exists(n.folder ? n.path / "inside" : n.path), !n.removed) << n.path;
    EXPECT_EQ(log.Has("Removed " + n.path.string() + " left by an interrupted earlier run "),
              n.removed)
        << n.path;
  }
  // The lock file is left empty after a successful run, with nothing of this run noted in it.
  EXPECT_EQ(ReadBytes(tempRoot / "Trevalin.lock"), "") << "nothing of this run is left";
}

}  // namespace

}  // namespace pipeline
