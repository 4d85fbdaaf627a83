/*
 * Exercises the input validators against real folders made inside a per-test scratch folder,
 * checking both each result and the exact lines written to the log. Most tests are case tables:
 * each row builds a situation or holds a URL, and the loop captures the log around one call and
 * compares its lines with the row's expectation. The testkit Distribution helper provides a source
 * folder that the source check accepts, and AddXgrd adds the folder beside it.
 */
#include "core/input_validator.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include "testkit/test_support.h"

namespace core {

namespace {

namespace fs = boost::filesystem;
using testkit::LogCapture;
using testkit::ScratchFolder;
using testkit::WriteBytes;
using Lines = std::vector<std::string>;

// Joins the items, each followed by one space: Line({"a", "b"}) is "a b ". Every expected log line
// below is built this way.
std::string Line(std::initializer_list<std::string> items) {
  std::string line;
  for (const auto& item : items) line += item + " ";
  return line;
}

// Wide text of a path, the form the validators take.
std::wstring W(const fs::path& path) { return path.wstring(); }

class InputValidatorTest : public ::testing::Test {
 protected:
  // Each test gets a scratch folder of its own; Path names entries inside it.
  ScratchFolder scratch;
  fs::path Path(const std::string& relative) const { return scratch.path() / relative; }
};

TEST_F(InputValidatorTest, MarkerFileRules) {
  const struct {
    std::string name;
    std::function<void(const fs::path&)> make;
    bool distribution;
  } cases[] = {
      {"marker file at the top", [](const fs::path& f) { WriteBytes(f / "dsfsync.upd", "x"); },
       true},
      {"marker only in a subfolder",
       [](const fs::path& f) { WriteBytes(f / "vfl" / "dsfsync.upd", "x"); }, false},
      {"folder named like the marker",
       [](const fs::path& f) { fs::create_directories(f / "dsfsync.upd"); }, false},
      {"marker name in upper case", [](const fs::path& f) { WriteBytes(f / "DSFSYNC.UPD", "x"); },
       false},
      {"empty folder", [](const fs::path&) {}, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each row gets a fresh folder (case0, case1, and so on), so no row sees another row's files.
    const fs::path folder = Path("case" + std::to_string(n++));
    fs::create_directories(folder);
    c.make(folder);
    // The upper-case row fails even where the file system ignores case in lookups, because the
    // names are compared as text.
    EXPECT_EQ(HasMarkerFile(W(folder)), c.distribution) << c.name;
  }
  // A file cannot be listed: the error is not the check's to handle.
  WriteBytes(Path("plain-file"), "x");
  EXPECT_THROW(HasMarkerFile(W(Path("plain-file"))), fs::filesystem_error);
}

TEST_F(InputValidatorTest, ExistenceTests) {
  fs::create_directories(Path("folder"));
  WriteBytes(Path("file"), "x");
  EXPECT_TRUE(PathExists(W(Path("folder"))));
  EXPECT_TRUE(PathExists(W(Path("file"))));
  EXPECT_FALSE(PathExists(W(Path("missing"))));
  // An empty path is neither existing nor a folder, and neither call throws for it.
  EXPECT_FALSE(PathExists(L""));
  EXPECT_TRUE(IsExistingFolder(W(Path("folder"))));
  EXPECT_FALSE(IsExistingFolder(W(Path("file"))));
  // A path under a missing folder is simply not a folder; no exception is thrown.
  EXPECT_FALSE(IsExistingFolder(W(Path("missing/deeper"))));
  EXPECT_FALSE(IsExistingFolder(L""));
}

TEST_F(InputValidatorTest, OutputPathCreationAndRemoval) {
  fs::create_directories(Path("existing"));
  WriteBytes(Path("a-file"), "x");

  // The parent of a file path is made and removed again.
  EXPECT_TRUE(CanCreateOutput(W(Path("new/pkg.exe")), false));
  EXPECT_FALSE(fs::exists(Path("new")));
  // Missing parents of the target folder stay behind, empty; the target folder goes.
  EXPECT_TRUE(CanCreateOutput(W(Path("grand/parent/pkg.exe")), false));
  EXPECT_TRUE(fs::is_directory(Path("grand")));
  EXPECT_FALSE(fs::exists(Path("grand/parent")));
  // An existing folder is itself the target.
  EXPECT_TRUE(CanCreateOutput(W(Path("existing")), true));
  EXPECT_TRUE(CanCreateOutput(W(Path("existing/pkg.exe")), false));
  // Testing an existing folder, directly or as a parent, leaves it in place.
  EXPECT_TRUE(fs::is_directory(Path("existing")));
  // A folder under a file cannot be made.
  EXPECT_FALSE(CanCreateOutput(W(Path("a-file/sub/pkg.exe")), false));
  EXPECT_FALSE(CanCreateOutput(W(Path("a-file/sub")), true));
}

TEST_F(InputValidatorTest, SourceAndOutputVerdicts) {
  // A folder that the source check accepts as a distribution.
  testkit::Distribution distribution(Path("dist"));
  fs::create_directories(Path("not-a-dist"));
  WriteBytes(Path("a-file"), "x");
  const std::string dist = distribution.source.string();
  const struct {
    std::string name;
    std::function<bool(CLogging&)> check;
    bool result;
    std::string line;
  } cases[] = {
      {"missing source", [&](CLogging& l) { return CheckSourceFolder(W(Path("none")), l); }, false,
       Line({"Source path: ", Path("none").string(), " does not exist"})},
      {"no marker", [&](CLogging& l) { return CheckSourceFolder(W(Path("not-a-dist")), l); },
       false, Line({"Source path: ", Path("not-a-dist").string(), " does not point to a valid package"})},
      {"distribution", [&](CLogging& l) { return CheckSourceFolder(W(distribution.source), l); },
       true, Line({"Source path: ", dist, " is OK"})},
      {"empty output", [&](CLogging& l) { return CheckOutputPath(L"", false, l); }, false,
       Line({"Destination path: ", "", " is zero length"})},
      {"output under a file",
       [&](CLogging& l) { return CheckOutputPath(W(Path("a-file/x/p.exe")), false, l); }, false,
       Line({"Destination path: ", Path("a-file/x/p.exe").string(), " is invalid"})},
      {"output ok", [&](CLogging& l) { return CheckOutputPath(W(Path("out/p.exe")), false, l); },
       true, Line({"Destination path: ", Path("out/p.exe").string(), " is OK"})},
  };
  for (const auto& c : cases) {
    const LogCapture log;
    // Each row runs under a fresh capture, so only that check's single verdict line is expected.
    EXPECT_EQ(c.check(CLogging::Instance()), c.result) << c.name;
    EXPECT_EQ(log.Lines(), Lines{c.line}) << c.name;
  }
}

// A package made inside the distribution would be packed into the next package, or change
// this one; the check refuses it however the path reaches there.
TEST_F(InputValidatorTest, OutputInsideTheDistributionIsRefused) {
  testkit::Distribution distribution(Path("dist"));
  // Adds the folder beside the source, which CheckOutputPath also refuses.
  distribution.AddXgrd();
  fs::create_directories(Path("elsewhere"));
  fs::create_directories(Path("dist/other"));
  // A link from elsewhere into the distribution's vfl folder. weakly_canonical follows it, so the
  // link row is refused like a direct path.
  fs::create_symlink(distribution.source / "vfl", Path("elsewhere/link"));
  const fs::path source = distribution.source;
  const struct {
    std::string name;
    fs::path output;
    bool isFolder;
    std::string inside;  // the folder named in the verdict, or empty when it passes
  } cases[] = {
      {"file in the distribution", source / "p.exe", false, source.string()},
      {"the distribution as folder", source, true, source.string()},
      {"new folder deep inside", source / "vfl/new/p.exe", false, source.string()},
      {"through ..", Path("dist/other/../ZODEZODI/p.exe"), false, source.string()},
      {"through a link", Path("elsewhere/link/p.exe"), false, source.string()},
      {"exploit-prevention folder", distribution.xgrd / "p.exe", false,
       distribution.xgrd.string()},
      {"a name that only begins the same", Path("dist/ZODEZODI2/p.exe"), false, ""},
      {"beside the distribution", Path("dist/p.exe"), false, ""},
  };
  // Rows with an empty inside pass and log OK; the others name the folder that holds them, with
  // the source checked before the folder beside it. The row whose folder name only begins like the
  // source's passes because the match is by whole components.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const LogCapture log;
    EXPECT_EQ(CheckOutputPath(W(c.output), c.isFolder, CLogging::Instance(), W(source)),
              c.inside.empty());
    // Passing rows also run CanCreateOutput, which makes and removes folders for their new paths
    // in the scratch area.
    EXPECT_EQ(log.Lines(), Lines{c.inside.empty()
                                     ? Line({"Destination path: ", c.output.string(), " is OK"})
                                     : Line({"Destination path: ", c.output.string(),
                                             " is inside the distribution folder ", c.inside})});
  }
  // The command-line checks fail with the output message after that verdict.
  PackageSettings settings;
  settings.sourceFolder = W(source);
  settings.outputPath = W(source / "p.exe");
  const LogCapture log;
  EXPECT_FALSE(RunCommandLineChecks(settings, CLogging::Instance()));
  // Has searches the whole captured log, because the source verdict and the containment verdict
  // come before this message.
  EXPECT_TRUE(log.Has(Line({"Output package path \"" + (source / "p.exe").string() + "\" is invalid."})));
}

TEST(UrlChecksTest, ServerAndUpdateUrls) {
  // The only line a URL test writes, and only when the crack fails.
  const std::string crackFailed = Line({"URL failed on crack URL test"});
  const struct {
    std::string url;
    bool server;
    bool update;
    bool cracks;
  } cases[] = {
      {"http://qmx.example.com", true, false, true},
      {"HTTPS://qmx.example.com:8443/", true, false, true},
      {"http://qmx.example.com/", true, false, true},
      {"http://qmx.example.com/console", false, true, true},
      {"https://updates.example.com/varnex", false, false, true},
      {"http://updates.example.com:8080/varnex/dist", false, true, true},
      {"HTTP://updates.example.com/a%20b", false, true, true},
      {"http://qmx.example.com/?x=1", false, false, true},
      {"http://qmx.example.com#top", false, false, true},
      {"http://h/path?q", false, false, true},
      {"http://user@qmx.example.com/", false, false, true},
      {"http://user:pw@h/path", false, false, true},
      {"ftp://qmx.example.com/", false, false, true},
      {"ftp://updates.example.com/varnex", false, false, true},
      {"http:///path", false, false, true},
      {"C:\\updates", false, false, true},
      {"updates.example.com/varnex", false, false, false},
      {"", false, false, false},
      {"http://h/bad%zz", false, false, false},
      {"http://h/zero%00", false, false, false},
      {"http://" + std::string(257, 'h') + "/p", false, false, false},
      // Hosts are host names or IP literals; control characters fail anywhere.
      {"http://192.168.1.10:8080/varnex", false, true, true},
      {"http://[::1]:8443/", true, false, true},
      {"http://[fe80::1]/varnex", false, true, true},
      {"http://[::1/varnex", false, false, false},
      {"http://[v1.x]/varnex", false, false, true},
      {"http://qmx example.com/", false, false, true},
      {"http://qmx\texample.com/", false, false, true},
      {"http://qmx\"x.com/", false, false, true},
      {"http://%20qmx/varnex", false, false, true},
      {"http://qmx%22x/varnex", false, false, true},
      {"http://a..b/varnex", false, false, true},
      {"http://h/var\nnex", false, false, true},
      {"http://h/varnex\x7F", false, false, true},
      {"http://update_server-1.example.com/varnex", false, true, true},
  };
  for (const auto& c : cases) {
    {
      const LogCapture log;
      EXPECT_EQ(IsServerUrl(c.url, CLogging::Instance()), c.server) << c.url;
      EXPECT_EQ(log.Lines(), c.cracks ? Lines{} : Lines{crackFailed}) << c.url;
    }
    {
      const LogCapture log;
      EXPECT_EQ(IsUpdateUrl(c.url, CLogging::Instance()), c.update) << c.url;
      EXPECT_EQ(log.Lines(), c.cracks ? Lines{} : Lines{crackFailed}) << c.url;
    }
  }
}

// User names reach the setup script and the updater; one with a control character fails the
// checks with a verdict that does not repeat it (it could forge log lines).
TEST_F(InputValidatorTest, UserNamesWithControlCharactersFailTheChecks) {
  testkit::Distribution distribution(Path("dist"));
  // The names hold CR LF, tab, ESC and an embedded NUL. The length-six constructor keeps the NUL
  // and the units after it, which construction from the literal alone would cut off.
  for (const std::wstring& name : {std::wstring(L"bob\r\n2026/01/01 forged"), std::wstring(L"a\tb"),
                                  std::wstring(L"x\x1B[2J"), std::wstring(L"nul\0in", 6)}) {
    // Each name is tried once as the primary and once as the secondary user.
    for (bool secondary : {false, true}) {
      PackageSettings settings;
      settings.sourceFolder = W(distribution.source);
      settings.outputPath = W(Path("out/p.exe"));
      (secondary ? settings.secondaryUser : settings.primaryUser) = name;
      const LogCapture log;
      EXPECT_FALSE(RunCommandLineChecks(settings, CLogging::Instance()));
      // The complaint is the last log line, since user names are checked after everything else.
      EXPECT_EQ(log.Lines().back(),
                Line({std::string("The ") + (secondary ? "secondary" : "primary") +
                      " user name is invalid: it contains a control character"}));
      // The name's text never reaches the log, so the CR LF row cannot add a line that looks like
      // a separate entry.
      EXPECT_EQ(log.Text().find("forged"), std::string::npos);
    }
  }
  PackageSettings settings;
  settings.sourceFolder = W(distribution.source);
  settings.outputPath = W(Path("out/p.exe"));
  // A backslash and non-ASCII letters are not control characters, so this name passes every check.
  settings.primaryUser = L"DOMAIN\\J\u00FCrgen M\u00FCller";
  const LogCapture log;
  EXPECT_TRUE(RunCommandLineChecks(settings, CLogging::Instance()));
}

TEST(UrlChecksTest, ReportingChecks) {
  const struct {
    std::function<bool(CLogging&)> check;
    bool result;
    Lines log;
  } cases[] = {
      {[](CLogging& l) { return CheckManagementServerUrl(L"http://qmx:80", l); }, true,
       {Line({"URL: ", "http://qmx:80", " is OK"})}},
      {[](CLogging& l) { return CheckManagementServerUrl(L"http://qmx/path", l); }, false,
       {Line({"URL: ", "http://qmx/path", " is invalid"})}},
      {[](CLogging& l) { return CheckManagementServerUrl(L"qmx", l); }, false,
       {Line({"URL failed on crack URL test"}), Line({"URL: ", "qmx", " is invalid"})}},
      {[](CLogging& l) { return CheckUpdateLocation(L"\\\\server\\share\\updates", l); }, true,
       {Line({"Updating source: ", "\\\\server\\share\\updates", " is OK"})}},
      {[](CLogging& l) { return CheckUpdateLocation(L"\\\\", l); }, true,
       {Line({"Updating source: ", "\\\\", " is OK"})}},
      {[](CLogging& l) { return CheckUpdateLocation(L"\\server\\share", l); }, false,
       {Line({"URL failed on crack URL test"}),
        Line({"Updating source: ", "\\server\\share", " is invalid"})}},
      {[](CLogging& l) { return CheckUpdateLocation(L"C:\\updates", l); }, false,
       {Line({"Updating source: ", "C:\\updates", " is invalid"})}},
      {[](CLogging& l) { return CheckUpdateLocation(L"http://h/varnex", l); }, true,
       {Line({"Updating source: ", "http://h/varnex", " is OK"})}},
      {[](CLogging& l) { return CheckUpdateLocation(L"http://h/", l); }, false,
       {Line({"Updating source: ", "http://h/", " is invalid"})}},
  };
  int n = 0;
  for (const auto& c : cases) {
    const LogCapture log;
    EXPECT_EQ(c.check(CLogging::Instance()), c.result) << "case " << n;
    EXPECT_EQ(log.Lines(), c.log) << "case " << n;
    ++n;
  }
}

TEST_F(InputValidatorTest, PreliminaryChecks) {
  testkit::Distribution distribution(Path("dist"));
  fs::create_directories(Path("out"));
  {
    const LogCapture log;
    PackageSettings settings;
    settings.sourceFolder = W(distribution.source);
    settings.outputPath = W(Path("out"));
    EXPECT_TRUE(RunPreliminaryChecks(settings, CLogging::Instance()));
    // The existing output folder sets outputIsFolder.
    EXPECT_TRUE(settings.outputIsFolder);
    EXPECT_EQ(log.Lines(), (Lines{Line({"Source path: ", distribution.source.string(), " is OK"}),
                                  Line({"Destination path: ", Path("out").string(), " is OK"})}));
  }
  {
    // Never cleared by this sequence; the command-line checks set it either way.
    PackageSettings settings;
    settings.sourceFolder = W(distribution.source);
    settings.outputPath = W(Path("out/pkg.exe"));
    settings.outputIsFolder = true;
    EXPECT_TRUE(RunPreliminaryChecks(settings, CLogging::Instance()));
    EXPECT_TRUE(settings.outputIsFolder);
    EXPECT_TRUE(RunCommandLineChecks(settings, CLogging::Instance()));
    // The command-line sequence recomputes the flag from the file system, and out/pkg.exe is not a
    // folder.
    EXPECT_FALSE(settings.outputIsFolder);
  }
  {
    const LogCapture log;
    PackageSettings settings;
    // With skipChecks set, both sequences return true with an empty log and leave outputIsFolder
    // false, even though out is an existing folder.
    settings.skipChecks = true;
    settings.outputPath = W(Path("out"));
    EXPECT_TRUE(RunPreliminaryChecks(settings, CLogging::Instance()));
    EXPECT_TRUE(RunCommandLineChecks(settings, CLogging::Instance()));
    EXPECT_FALSE(settings.outputIsFolder);
    EXPECT_EQ(log.Lines(), Lines{});
  }
}

TEST_F(InputValidatorTest, CommandLineChecksLogEveryComplaint) {
  testkit::Distribution distribution(Path("dist"));
  fs::create_directories(Path("not-a-dist"));
  WriteBytes(Path("a-file"), "x");
  const std::string notDist = Path("not-a-dist").string();
  const std::string badOutput = Path("a-file/x/p.exe").string();
  const struct {
    std::string name;
    std::function<void(PackageSettings&)> fill;
    bool result;
    Lines log;
  } cases[] = {
      {"everything blank, patch without URL",
       [](PackageSettings& s) { s.includePatch = true; }, false,
       {"Source folder cannot be blank. Enter a software distribution location and try again. ",
        Line({"Output package cannot be blank. Enter a folder path and try again."}),
        Line({"Management server URL cannot be blank. Enter an HTTP location and try again."})}},
      {"everything wrong",
       [&](PackageSettings& s) {
         s.sourceFolder = W(Path("not-a-dist"));
         s.outputPath = W(Path("a-file/x/p.exe"));
         s.includePatch = true;
         s.managementServerUrl = L"ftp://qmx/";
         s.primaryLocation = L"https://updates/varnex";
       },
       false,
       {Line({"Source path: ", notDist, " does not point to a valid package"}),
        Line({"Source folder \"" + notDist + "\" must point to a software distribution location."}),
        Line({"Destination path: ", badOutput, " is invalid"}),
        Line({"Output package path \"" + badOutput + "\" is invalid."}),
        Line({"URL: ", "ftp://qmx/", " is invalid"}),
        Line({"Management server URL \"ftp://qmx/\" is not in the correct format. Enter an HTTP "
              "location and try again."}),
        Line({"Updating source: ", "https://updates/varnex", " is invalid"}),
        Line({"Primary update location \"https://updates/varnex\" is not in the correct format. "
              "Enter either a UNC folder path or HTTP location and try again."})}},
      {"everything right",
       [&](PackageSettings& s) {
         s.sourceFolder = W(distribution.source);
         s.outputPath = W(Path("out/p.exe"));
         s.includePatch = true;
         s.managementServerUrl = L"https://qmx/";
         s.primaryLocation = L"\\\\srv\\updates";
       },
       true,
       {Line({"Source path: ", distribution.source.string(), " is OK"}),
        Line({"Destination path: ", Path("out/p.exe").string(), " is OK"}),
        Line({"URL: ", "https://qmx/", " is OK"}),
        Line({"Updating source: ", "\\\\srv\\updates", " is OK"})}},
      {"patch URL and location untested when not asked for",
       [&](PackageSettings& s) {
         s.sourceFolder = W(distribution.source);
         s.outputPath = W(Path("out/p.exe"));
         // This malformed URL is never tested, because includePatch stays false; the empty primary
         // location is skipped too.
         s.managementServerUrl = L"not a url";
       },
       true,
       {Line({"Source path: ", distribution.source.string(), " is OK"}),
        Line({"Destination path: ", Path("out/p.exe").string(), " is OK"})}},
  };
  // Blank values skip the per-check verdicts, so only the string-table messages appear and no
  // zero-length line is logged. Wrong values log each verdict followed by its message, in the
  // order source, output, URL, location.
  for (const auto& c : cases) {
    const LogCapture log;
    PackageSettings settings;
    c.fill(settings);
    EXPECT_EQ(RunCommandLineChecks(settings, CLogging::Instance()), c.result) << c.name;
    EXPECT_EQ(log.Lines(), c.log) << c.name;
  }
}

}  // namespace

}  // namespace core
