/*
 * Checks DistributionCopier's CopyPackage and CopyFile against a testkit Distribution built in a
 * fresh scratch folder for each test. Each test pins one rule: which folders and root files reach
 * the ZODEZODI package folder or the target beside it, which files need a managed package, which
 * entries are refused, and whether a failure answers false or throws, along with the log line it
 * leaves. Tests with several cases give each case its own ScratchFolder, Distribution and
 * LogCapture, so no case sees another's files or log lines.
 */
#include "pipeline/distribution_copier.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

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

// These names are lower-case, as the constructor expects. zapper, dfn and dfn64 are optional: when
// they are absent they are logged as not found, but the copy does not fail, as
// OptionalFoldersMayBeMissing shows.
const std::vector<std::wstring> kDefaultComponents{L"vfl", L"zap", L"zapper",
                                                   L"korxp", L"dfn", L"dfn64"};
// These names are looked up in the ZOREZID folder beside the source. A non-empty list makes that
// folder required.
const std::vector<std::wstring> kXgrdComponents{L"xgrd", L"scrub", L"xgrd64", L"scrub64"};

class DistributionCopierTest : public ::testing::Test {
 protected:
  // Builds a fresh copier for each call. With the default empty xgrd list, ZOREZID is neither
  // needed nor copied.
  bool Copy(const std::vector<std::wstring>& components, bool managed,
            const std::vector<std::wstring>& xgrd = {}) {
    DistributionCopier copier(components, xgrd, &progress);
    return copier.CopyPackage(distribution.Source(), target.wstring(), managed);
  }

  ScratchFolder scratch;
  Distribution distribution{scratch.path() / "dist"};
  // Component folders and root files land in package. The qmx routing.cfg and the ZOREZID copy
  // land one level up, in target itself.
  fs::path target = scratch.path() / "temp" / "Trevalin";
  fs::path package = target / "ZODEZODI";
  RecordingProgress progress;
  LogCapture log;
};

TEST_F(DistributionCopierTest, UnmanagedPackageCarriesSelectedTreesAndRootFilesButNoManagementFiles) {
  // The upper-case folder still matches the lower-case name vfl, and the package keeps the
  // source's spelling, VFL.
  fs::rename(distribution.source / "vfl", distribution.source / "VFL");
  // An upper-case ROOTCERT.PEM counts as an ordinary root file and travels even in an unmanaged
  // package, while rootcert.pem itself stays out, so the management-file check goes by exact name.
  WriteBytes(distribution.source / "ROOTCERT.PEM", "not the certificate");
  ASSERT_TRUE(Copy(kDefaultComponents, false));

  for (const char* name : {"VFL", "zap", "zapper", "korxp", "dfn", "dfn64"}) {
    EXPECT_TRUE(fs::exists(package / name / ".hidden")) << name;
    EXPECT_EQ(ReadBytes(package / name / "nested/deep/file.bin"), std::string("\0\1\2", 3));
  }
  for (const char* name : {"ptk", "ptk64", "qmx", "fwl", "netx", "netx64"}) {
    EXPECT_FALSE(fs::exists(package / name)) << name;
  }
  EXPECT_EQ(ReadBytes(package / "dsfsync.upd"), "marker");
  EXPECT_TRUE(fs::exists(package / "setup.exe"));
  EXPECT_TRUE(fs::exists(package / "ROOTCERT.PEM"));
  EXPECT_FALSE(fs::exists(package / "rootcert.pem"));
  EXPECT_FALSE(fs::exists(package / "routing.cfg"));
  EXPECT_FALSE(fs::exists(target / "routing.cfg"));
  EXPECT_FALSE(fs::exists(target / "ZOREZID"));

  EXPECT_TRUE(log.Has("Standalone ZAP is to be included "));
  EXPECT_TRUE(log.Has("DFN is to be included "));
  EXPECT_TRUE(log.Has("DFN64 is to be included "));
  EXPECT_TRUE(log.Has("Unmanaged package - ignoring rootcert.pem and routing.cfg "));
  EXPECT_TRUE(log.Has("Target: " + distribution.source.string() + " destination: " +
                      target.string() + " "));
  EXPECT_TRUE(log.Has("Copying directory from:  " + (distribution.source / "zap").string() +
                      " to: " + (package / "zap").string() + " "));
  EXPECT_GT(progress.pumps, 10);
}

TEST_F(DistributionCopierTest, ManagedPackageCarriesManagementFilesAndTheQmxRouterFile) {
  // The qmx router file is copied into target itself, while the distribution's top-level
  // routing.cfg goes into package.
  WriteBytes(distribution.source / "qmx" / "routing.cfg", "qmx router");
  std::vector<std::wstring> components = kDefaultComponents;
  components.push_back(L"qmx");
  ASSERT_TRUE(Copy(components, true));
  EXPECT_EQ(ReadBytes(package / "rootcert.pem"), "certificate");
  EXPECT_EQ(ReadBytes(package / "routing.cfg"), "root router");
  EXPECT_EQ(ReadBytes(target / "routing.cfg"), "qmx router");
  EXPECT_FALSE(log.Has("Unmanaged package - ignoring rootcert.pem and routing.cfg "));
  EXPECT_TRUE(log.Has("Checking if routing.cfg exists in the QMX folder... "));
}

TEST_F(DistributionCopierTest, ManagedPackageWithoutQmxRouterFileIsFine) {
  ASSERT_TRUE(Copy(kDefaultComponents, true));
  EXPECT_TRUE(fs::exists(package / "rootcert.pem"));
  EXPECT_FALSE(fs::exists(target / "routing.cfg"));
}

TEST_F(DistributionCopierTest, OptionalFoldersMayBeMissing) {
  for (const char* name : {"zapper", "dfn", "dfn64"}) fs::remove_all(distribution.source / name);
  ASSERT_TRUE(Copy(kDefaultComponents, false));
  EXPECT_TRUE(log.Has("Standalone ZAP not found "));
  EXPECT_TRUE(log.Has("DFN not found "));
  EXPECT_TRUE(log.Has("DFN64 not found "));
  EXPECT_TRUE(fs::exists(package / "korxp"));
}

TEST_F(DistributionCopierTest, MissingSelectedComponentFailsBeforeCopyingAnything) {
  // vfl is selected and missing, so the copy fails. dfn64 is not selected, yet it is still
  // reported as not found.
  fs::remove_all(distribution.source / "vfl");
  fs::remove_all(distribution.source / "dfn64");
  EXPECT_FALSE(Copy({L"vfl", L"zap", L"zapper", L"korxp", L"dfn"}, false));
  EXPECT_TRUE(log.Has("DFN64 not found "));
  EXPECT_TRUE(log.Has("One or more selected features or components are not available in source "
                      "folder \"" + distribution.source.string() +
                      "\". Choose a different source folder and try again. "));
  // The component check runs before any copying: target holds nothing and no Copying line was
  // logged.
  EXPECT_TRUE(fs::is_empty(target));
  EXPECT_FALSE(log.HasPrefix("Copying "));
}

TEST_F(DistributionCopierTest, ExploitPreventionComesFromTheSiblingFolder) {
  // AddXgrd fills the ZOREZID folder beside the source. Each listed component, and the root file
  // xgrd.ini, end up under target/ZOREZID.
  distribution.AddXgrd();
  ASSERT_TRUE(Copy(kDefaultComponents, false, kXgrdComponents));
  for (const char* name : {"xgrd", "scrub", "xgrd64", "scrub64"}) {
    EXPECT_TRUE(fs::exists(target / "ZOREZID" / name / (std::string(name) + ".dat"))) << name;
  }
  EXPECT_EQ(ReadBytes(target / "ZOREZID" / "xgrd.ini"), "xgrd root file");
}

TEST_F(DistributionCopierTest, SourceFoldersThatAreMissingFailTheCopy) {
  struct Case {
    const char* what;
    bool removeSource;
    bool withXgrd;
  };
  // Both cases, a removed source and a required but absent ZOREZID, fail with the same log line
  // before any file is copied.
  for (const Case& c : {Case{"no source", true, false}, Case{"no ZOREZID", false, true}}) {
    ScratchFolder other;
    Distribution dist(other.path() / "dist");
    if (c.removeSource) fs::remove_all(dist.source);
    LogCapture capture;
    DistributionCopier copier(kDefaultComponents, c.withXgrd ? kXgrdComponents
                                                             : std::vector<std::wstring>{},
                              &progress);
    EXPECT_FALSE(copier.CopyPackage(dist.Source(), (other.path() / "t").wstring(), false))
        << c.what;
    EXPECT_TRUE(capture.Has("Source is invalid. Aborting transfer ")) << c.what;
    EXPECT_FALSE(capture.HasPrefix("Copying file from:")) << c.what;
  }
}

TEST_F(DistributionCopierTest, ZorezidWithOnlyRootFilesFailsAtItsFirstRootFile) {
  // ZOREZID exists but holds only the root file xgrd.ini and none of the listed component folders.
  fs::create_directories(distribution.xgrd);
  WriteBytes(distribution.xgrd / "xgrd.ini", "root file");
  EXPECT_FALSE(Copy(kDefaultComponents, false, kXgrdComponents));
  // The failure line sits above index zero, so the line before it can be read, and that line must
  // be the Boost error behind the failure.
  const int error = log.IndexOf("Failed to copy file: " + (distribution.xgrd / "xgrd.ini").string() + " ");
  ASSERT_GT(error, 0);
  EXPECT_EQ(log.Lines()[error - 1].rfind("Boost file system error:", 0), 0u);
}

// A link could lead anywhere on the machine and a FIFO would block the copy: neither is ever
// opened. Each fails the copy with one line naming it, at the top of the distribution (where it
// would be a root file or a component folder) and deep inside a component.
TEST_F(DistributionCopierTest, LinksAndSpecialFilesAreRefusedNamingTheEntry) {
  // make turns the path entry into a link or a FIFO. outside is a folder beside the distribution,
  // holding a file that must never be packed.
  struct Case {
    const char* what;
    const char* entry;  // below the distribution folder
    const char* kind;
    void (*make)(const fs::path& entry, const fs::path& outside);
  };
  const auto fileLink = [](const fs::path& e, const fs::path& o) { fs::create_symlink(o / "secret", e); };
  const auto folderLink = [](const fs::path& e, const fs::path& o) { fs::create_symlink(o, e); };
  const auto loop = [](const fs::path& e, const fs::path&) { fs::create_symlink(e, e); };
  const auto fifo = [](const fs::path& e, const fs::path&) { ASSERT_EQ(mkfifo(e.c_str(), 0600), 0); };
  const Case cases[] = {
      {"link to a file as a root file", "notes.txt", "a symbolic link", fileLink},
      {"link to a file inside a component", "zap/nested/passwd", "a symbolic link", fileLink},
      {"link to a folder as a component", "korxp", "a symbolic link", folderLink},
      {"link to a folder inside a component", "zap/nested/etc", "a symbolic link", folderLink},
      {"link to itself as a root file", "loop", "a symbolic link", loop},
      {"link to itself inside a component", "zap/loop", "a symbolic link", loop},
      {"FIFO as a root file", "pipe", "a FIFO", fifo},
      {"FIFO inside a component", "vfl/nested/deep/pipe", "a FIFO", fifo},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder other;
    Distribution dist(other.path() / "dist");
    const fs::path outside = other.path() / "outside";
    WriteBytes(outside / "secret", "outside the distribution");
    const fs::path entry = dist.source / c.entry;
    // When the entry already exists, as the korxp folder does, it is removed so that the link or
    // FIFO takes its place.
    if (fs::exists(entry)) fs::remove_all(entry);
    c.make(entry, outside);
    const fs::path destination = other.path() / "t";

    LogCapture capture;
    DistributionCopier copier(kDefaultComponents, {}, &progress);
    EXPECT_FALSE(copier.CopyPackage(dist.Source(), destination.wstring(), false));
    EXPECT_TRUE(capture.Has("Refusing to pack " + entry.string() + " because it is " + c.kind +
                            " ; a distribution may hold only regular files and folders "));
    // No case reaches the root-file copy, even when the refused entry lies deep inside a
    // component.
    EXPECT_FALSE(capture.Has("Copying root files "));
    // recursive_directory_iterator does not follow links by default, so the walk stays inside
    // destination. Nothing found there may be a link or carry the outside file's text.
    for (fs::recursive_directory_iterator it(destination), end; it != end; ++it) {
      EXPECT_FALSE(fs::is_symlink(it->path())) << it->path();
      if (fs::is_regular_file(it->symlink_status())) {
        EXPECT_NE(ReadBytes(it->path()), "outside the distribution") << it->path();
      }
    }
  }
}

// The program's own Retarget.exe may be installed as a link; a FIFO is still refused at once.
TEST_F(DistributionCopierTest, ProgramFileMayBeALinkButNotAFifo) {
  DistributionCopier copier(kDefaultComponents, {}, &progress);
  fs::create_directories(target);
  // The public CopyFile reads through a link at its source, unlike the package copy, and so
  // receives setup.exe's bytes.
  fs::create_symlink(distribution.source / "setup.exe", scratch.path() / "linked.exe");
  EXPECT_TRUE(copier.CopyFile((scratch.path() / "linked.exe").wstring(),
                              (target / "Retarget.exe").wstring()));
  EXPECT_EQ(ReadBytes(target / "Retarget.exe"), "setup program");
  ASSERT_EQ(mkfifo((scratch.path() / "pipe").c_str(), 0600), 0);
  EXPECT_FALSE(copier.CopyFile((scratch.path() / "pipe").wstring(), (target / "other").wstring()));
  EXPECT_FALSE(fs::exists(target / "other"));
}

TEST_F(DistributionCopierTest, DestinationThatCannotBeCreatedFailsTheCopy) {
  // A plain file named temp stands where the target's parent folder must be created. Creating the
  // target therefore fails with a logged Boost error and a false result, not an exception.
  WriteBytes(scratch.path() / "temp", "a file where a folder belongs");
  EXPECT_FALSE(Copy(kDefaultComponents, false));
  EXPECT_TRUE(log.HasPrefix("Boost file system error:"));
}

TEST_F(DistributionCopierTest, ExistingRootFileIsNeverOverwritten) {
  // A setup.exe already in the package blocks the root-file copy. Files are never overwritten, so
  // the copy fails and the earlier bytes remain.
  WriteBytes(package / "setup.exe", "earlier");
  EXPECT_FALSE(Copy(kDefaultComponents, false));
  EXPECT_EQ(ReadBytes(package / "setup.exe"), "earlier");
  EXPECT_TRUE(log.Has("Failed to copy file: " + (distribution.source / "setup.exe").string() + " "));
}

TEST_F(DistributionCopierTest, RouterFileThatCannotReplaceTheTargetFailsAManagedCopy) {
  WriteBytes(distribution.source / "qmx" / "routing.cfg", "qmx router");
  // A non-empty folder named routing.cfg occupies the router file's place. qmx is not among the
  // selected components, yet the managed copy still fails there.
  WriteBytes(target / "routing.cfg" / "occupied", "a folder in the way");
  EXPECT_FALSE(Copy(kDefaultComponents, true));
  EXPECT_TRUE(log.HasPrefix("Boost file system error:"));
}

TEST_F(DistributionCopierTest, SingleFileCopyNeedsAFreshTargetAndIgnoresEarlierFailures) {
  // The only selected component is missing, so CopyPackage fails. The later CopyFile calls show
  // that this failure does not carry over.
  DistributionCopier copier({L"missing"}, {}, &progress);
  EXPECT_FALSE(copier.CopyPackage(distribution.Source(), target.wstring(), false));
  const std::wstring from = (distribution.source / "setup.exe").wstring();
  const std::wstring to = (target / "Retarget.exe").wstring();
  EXPECT_TRUE(copier.CopyFile(from, to));
  EXPECT_EQ(ReadBytes(to), "setup program");
  EXPECT_FALSE(copier.CopyFile(from, to));
  EXPECT_FALSE(copier.CopyFile((distribution.source / "absent").wstring(),
                               (target / "other").wstring()));
}

TEST_F(DistributionCopierTest, SourceThatCannotBeListedRaisesAnError) {
  // A plain file where the source folder belongs cannot be listed, so the call throws
  // filesystem_error instead of returning false.
  WriteBytes(scratch.path() / "plain" / "ZODEZODI", "not a folder");
  DistributionCopier copier(kDefaultComponents, {}, &progress);
  EXPECT_THROW(copier.CopyPackage((scratch.path() / "plain" / "ZODEZODI").wstring(),
                                  target.wstring(), false),
               fs::filesystem_error);
}

}  // namespace

}  // namespace pipeline
