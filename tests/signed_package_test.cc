// Signed packages built by the packaging tool: the package and its Windows programs carry
// signatures that check out against the certificate, and a signing failure leaves the output
// path as it was.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <string>
#include <vector>

#include <sstream>

#include <boost/filesystem.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "pipeline/package_fixture.h"
#include "pipeline/package_layout.h"
#include "testkit/run_program.h"
#include "testkit/scratch_folder.h"
#include "testkit/test_certificates.h"
#include "tools/sample_distribution.h"

namespace {

namespace fs = boost::filesystem;
using testkit::ProgramPath;
using testkit::ReadBytes;
using testkit::RunProgram;
using testkit::WriteBytes;
using ::testing::HasSubstr;
using ::testing::Not;

// Holds blanks and double quotes, so it must reach the signer whole. Several tests also search the
// log and the output for it.
constexpr char kPassphrase[] = "Sign pass \"phrase\" 1";

// A copy of the program whose program folder holds Windows programs as the loader reads them (a
// small module as the self-extractor and as Retarget.exe), so that osslsigncode can sign them
// whatever the host build made.
class SignedPackageTest : public ::testing::Test {
 protected:
  // Lays out root as the program expects to find things beside itself: the program copy and its
  // 7za folder under bin, plus temp, keys, data and the sample distribution.
  void SetUp() override {
    fs::create_directories(Bin() / "7za");
    fs::create_directories(root / "temp");
    fs::create_directories(root / "keys");
    fs::copy_file(ProgramPath("trevalin"), Bin() / "trevalin");
    // Gives the owner read, write and execute rights, so the copy can be run.
    fs::permissions(Bin() / "trevalin", fs::owner_all);
    // The link points at the resolved archiver, so the build and the extraction in
    // InnerProgramSignature use the same 7za.
    fs::create_symlink(fs::canonical(ProgramPath("7za") + "/7za"), Bin() / "7za" / "7za");
    WriteBytes(Bin() / "7za" / "7zSD.sfx", pipeline::TestModule{}.Bytes());
    WriteBytes(Bin() / "Retarget.exe", pipeline::TestModule{}.Bytes());
    // The certificate files must exist before any case runs; a failure here prints openssl's
    // complaint.
    ASSERT_EQ(testkit::MakeTestCertificates(root / "keys", kPassphrase), "");
    // A pass phrase file holding the wrong text, used by the failure cases.
    WriteBytes(Key("wrong-pass"), "not the pass phrase\n");
    source = tools::WriteSampleDistribution((root / "sample").string());
    // PROGRAMDATA puts the log where Log() reads it. TEMP puts the lock and any scratch files
    // where the first test inspects them.
    environment = {{"PROGRAMDATA", (root / "data").string()},
                   {"TEMP", (root / "temp").string()},
                   {"LC_ALL", "C.UTF-8"},
                   {"DISPLAY", ""},
                   {"WAYLAND_DISPLAY", ""}};
  }
  // Removes the whole tree and ignores errors, so a fixture that was only partly set up is still
  // cleared away.
  void TearDown() override {
    boost::system::error_code ignored;
    fs::remove_all(root, ignored);
  }

  fs::path Bin() const { return root / "bin"; }
  std::string Key(const std::string& name) const { return (root / "keys" / name).string(); }
  fs::path Package() const { return root / "out" / "pkg.exe"; }
  std::string Log() const {
    return ReadBytes((root / "data" / "Varnex" / "Trevalin" / "Log" / "log.txt").string());
  }

  // An unmanaged build (so Retarget.exe is in the package) with the signing options given.
  testkit::ProgramResult Build(const std::vector<std::string>& signing,
                               const std::map<std::string, std::string>& extraEnvironment = {}) {
    // No -mng option is given, so the build is unmanaged. The signing options and any extra
    // environment entries are added on top, and the extra entries replace the fixture's own.
    std::vector<std::string> arguments = {"-cli", "-dsfpath", source, "-sfxpath",
                                          Package().string(), "-updp",
                                          "http://updates.example.com/varnex"};
    arguments.insert(arguments.end(), signing.begin(), signing.end());
    std::map<std::string, std::string> all = environment;
    for (const auto& entry : extraEnvironment) all[entry.first] = entry.second;
    return RunProgram((Bin() / "trevalin").string(), arguments, "", all);
  }

  testkit::ProgramResult Verify(const std::string& file) const {
    // Checks the signature against the publisher certificate, which is given as the certificate
    // authority file.
    return RunProgram("/usr/bin/osslsigncode", {"verify", "-CAfile", Key("publisher.pem"), "-in",
                                                file});
  }

  // Empty when the program inside the package carries a signature that checks out, else why not.
  std::string InnerProgramSignature(const std::string& name) const {
    const fs::path unpacked = root / "unpacked";
    // Cleared first, so a file left by an earlier call cannot pass for this one.
    fs::remove_all(unpacked);
    // 7za e extracts only the named entry, without its folders, straight into unpacked.
    const auto extract = RunProgram(ProgramPath("7za") + "/7za",
                                    {"e", "-o" + unpacked.string(), Package().string(), name});
    if (extract.exitCode != 0) return "not extracted: " + extract.out + extract.err;
    const auto verified = Verify((unpacked / name).string());
    return verified.exitCode == 0 ? "" : verified.out + verified.err;
  }

  std::vector<std::string> OutputEntries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root / "out")) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  // A fresh random name for each test, so repeated or parallel runs do not share files.
  fs::path root = fs::temp_directory_path() / fs::unique_path("trevalin-sign-%%%%-%%%%-%%%%");
  std::string source;
  std::map<std::string, std::string> environment;
};

TEST_F(SignedPackageTest, PackageAndRetargetAreSignedWithPemOrPkcs12) {
  const struct {
    const char* name;
    std::vector<std::string> options;
    std::map<std::string, std::string> environment;
  } cases[] = {
      {"PEM, pass phrase from the environment",
       {"-signcert", Key("publisher.pem"), "-signkey", Key("publisher.key")},
       {{"TREVALIN_SIGN_PASSPHRASE", kPassphrase}}},
      {"PKCS#12, pass phrase file",
       {"-SignPkcs12", Key("publisher.p12"), "-signcert", Key("publisher.pem"), "-signpassfile",
        Key("pass")},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with no output folder, so the entry check sees only this run's files.
    fs::remove_all(root / "out");
    const auto result = Build(c.options, c.environment);
    ASSERT_EQ(result.exitCode, 0) << result.err << Log();
    // The package itself must verify against the publisher certificate.
    const auto verified = Verify(Package().string());
    EXPECT_EQ(verified.exitCode, 0) << verified.out << verified.err;
    // Only pkg.exe may remain, so signing leaves no intermediate files beside the package.
    EXPECT_EQ(OutputEntries(), std::vector<std::string>{"pkg.exe"});
    // The signed package keeps its execute bit.
    EXPECT_TRUE(fs::status(Package()).permissions() & fs::owner_exe);

    // The Retarget.exe inside carries its own signature.
    EXPECT_EQ(InnerProgramSignature("Retarget.exe"), "");

    const std::string log = Log();
    EXPECT_THAT(log, HasSubstr("Signed Retarget.exe"));
    // The pass phrase must appear neither in the log nor in either output stream.
    EXPECT_THAT(log, Not(HasSubstr(kPassphrase)));
    EXPECT_THAT(result.out + result.err, Not(HasSubstr(kPassphrase)));
  }
  // Nothing of the signing stays in TEMP.
  for (const auto& entry : fs::directory_iterator(root / "temp")) {
    EXPECT_EQ(entry.path().filename(), "Trevalin.lock");
  }
}

// The native launcher is signed inside the package, and -check reads the launcher's data file.
TEST_F(SignedPackageTest, NativeLauncherIsSignedAndItsDataChecked) {
  // The native launcher needs its own program in bin, here the same TestModule bytes. The build
  // then signs it like Retarget.exe.
  WriteBytes(Bin() / "TrevalinLauncher.exe", pipeline::TestModule{}.Bytes());
  const auto result = Build({"-launcher", "native", "-vflonly", "-user", "updater", "-pwd",
                             "Nat1ve-Secret", "-signcert", Key("publisher.pem"), "-signkey",
                             Key("publisher.key"), "-signpassfile", Key("pass")});
  ASSERT_EQ(result.exitCode, 0) << result.err << Log();
  EXPECT_THAT(Log(), HasSubstr("Signed TrevalinLauncher.exe"));
  // The launcher extracted from the package must verify on its own.
  EXPECT_EQ(InnerProgramSignature("TrevalinLauncher.exe"), "");

  // -check reads back what the build stored. The password appears only as "-opwd set" and never in
  // clear.
  const auto check = RunProgram((Bin() / "trevalin").string(),
                                {"-check", Package().string(), "-cert", Key("publisher.pem")}, "",
                                environment);
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
  EXPECT_THAT(check.out, HasSubstr("launcher: native"));
  EXPECT_THAT(check.out, HasSubstr("configuration block: runs TrevalinLauncher.exe, as Trevalin"));
  EXPECT_THAT(check.out,
              HasSubstr("setup program: -zap R -mng no -updp http://updates.example.com/varnex "
                        "-user updater -opwd set"));
  EXPECT_THAT(check.out, Not(HasSubstr("Nat1ve-Secret")));
}

// Every failure leaves the earlier package as it was and nothing else in the output folder.
TEST_F(SignedPackageTest, SigningFailureKeepsTheEarlierPackage) {
  const struct {
    const char* name;
    std::vector<std::string> options;
    std::map<std::string, std::string> environment;
    const char* reason;
  } cases[] = {
      {"wrong pass phrase",
       {"-signcert", Key("publisher.pem"), "-signkey", Key("publisher.key"), "-signpassfile",
        Key("wrong-pass")},
       {},
       "Failed to sign Retarget.exe"},
      {"wrong pass phrase for the package itself (no Retarget.exe in a managed package)",
       {"-mng", "yes", "-signcert", Key("publisher.pem"), "-signkey", Key("publisher.key"),
        "-signpassfile", Key("wrong-pass")},
       {},
       "Failed to sign the package"},
      {"key of another certificate",
       {"-signcert", Key("publisher.pem"), "-signkey", Key("stranger.key")},
       {},
       "Failed to sign"},
      {"PKCS#12 without the certificate to check against",
       {"-signpkcs12", Key("publisher.p12"), "-signpassfile", Key("pass")},
       {},
       "Cannot sign the package: a PKCS#12 file needs the certificate"},
      {"certificate that cannot be read",
       {"-signcert", Key("missing.pem"), "-signkey", Key("publisher.key")},
       {{"TREVALIN_SIGN_PASSPHRASE", kPassphrase}},
       "cannot read the signing certificate"},
  };
  // The earlier package is written once, and each failing case must leave exactly these bytes.
  fs::create_directories(root / "out");
  WriteBytes(Package(), "earlier package");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = Build(c.options, c.environment);
    // Every signing failure ends with exit code 82 and names its reason both on standard error and
    // in the log.
    EXPECT_EQ(result.exitCode, 82);
    EXPECT_THAT(result.err, HasSubstr(c.reason));
    EXPECT_THAT(Log(), HasSubstr(c.reason));
    EXPECT_EQ(ReadBytes(Package().string()), "earlier package");
    EXPECT_EQ(OutputEntries(), std::vector<std::string>{"pkg.exe"});
  }
}

// The log ends with the package's size and SHA-256; the record beside it says the same and names
// what made it, with the password only as "set".
TEST_F(SignedPackageTest, BuildRecordDescribesThePackageWithoutPasswords) {
  // The record goes into the output folder beside the package.
  const fs::path record = root / "out" / "pkg.json";
  const auto result = Build({"-signcert", Key("publisher.pem"), "-signkey", Key("publisher.key"),
                             "-signpassfile", Key("pass"), "-buildrecord", record.string(),
                             "-user", "updater", "-pwd", "Rec0rd-Secret", "-zap", "zone 1"});
  ASSERT_EQ(result.exitCode, 0) << result.err << Log();
  // sha256sum prints the 64 hex digits first, then the file name.
  const auto digest = RunProgram("/usr/bin/sha256sum", {Package().string()});
  const std::string sha256 = digest.out.substr(0, 64);
  const std::string size = std::to_string(fs::file_size(Package()));
  // The log line and the record must agree on the size and digest of the final signed file.
  EXPECT_THAT(Log(), HasSubstr("size: " + size + " bytes, SHA-256: " + sha256));

  const std::string text = ReadBytes(record.string());
  EXPECT_THAT(text, Not(HasSubstr("Rec0rd-Secret")));
  EXPECT_THAT(text, Not(HasSubstr(kPassphrase)));
  boost::property_tree::ptree json;
  std::istringstream in(text);
  ASSERT_NO_THROW(boost::property_tree::read_json(in, json)) << text;
  // The record names the package by the path it was written to.
  EXPECT_EQ(json.get<std::string>("package"), Package().string());
  EXPECT_EQ(json.get<std::string>("size"), size);
  EXPECT_EQ(json.get<std::string>("sha256"), sha256);
  EXPECT_EQ(json.get<std::string>("signed"), "true");
  EXPECT_EQ(json.get<std::string>("launcher"), "setup.vbs");
  EXPECT_EQ(json.get<std::string>("module.version"), "26.2.3.4");
  EXPECT_EQ(json.get<std::string>("module.sha256").size(), 64u);
  EXPECT_THAT(json.get<std::string>("archiver.version"), HasSubstr("7-Zip"));
  EXPECT_EQ(json.get<std::string>("options.primaryUser"), "updater");
  // The user name is kept, but the password is recorded only as set.
  EXPECT_EQ(json.get<std::string>("options.primaryPassword"), "set");
  // Setup options are recorded under their option names, with keys such as -zap kept as given.
  EXPECT_EQ(json.get<std::string>("options.setupOptions.-zap"), "zone 1");
  // The component folders of the sample distribution must be listed.
  EXPECT_FALSE(json.get_child("componentFolders").empty());
}

// -check reads packages without running them: the verdict for sound, signed, tampered, cut
// short, random and foreign files, password texts only as "set", and the log left alone.
TEST_F(SignedPackageTest, CheckGivesAVerdictForEveryKindOfFile) {
  const std::vector<std::string> user = {"-user", "updater", "-pwd", "Ch3ck-Secret"};
  std::vector<std::string> signing = {"-signcert", Key("publisher.pem"), "-signkey",
                                      Key("publisher.key"), "-signpassfile", Key("pass")};
  signing.insert(signing.end(), user.begin(), user.end());
  // The unsigned package is built with the same user options, then moved aside so the signed build
  // can take the output path.
  ASSERT_EQ(Build(user).exitCode, 0) << Log();
  fs::rename(Package(), root / "unsigned.exe");
  ASSERT_EQ(Build(signing).exitCode, 0) << Log();
  const std::string bytes = ReadBytes(Package().string());
  // The layout gives the archive's offset, from which the damaged copies below are measured.
  pipeline::PackageLayout layout;
  ASSERT_EQ(pipeline::ReadPackageLayout(Package().string(), layout), "");
  std::string tampered = bytes;
  // Flips one bit forty bytes into the archive, a change the archive check must catch.
  tampered[layout.archiveOffset + 40] ^= 0x20;
  WriteBytes(root / "tampered.exe", tampered);
  // Keeps the package only up to sixty bytes into the archive.
  WriteBytes(root / "truncated.exe", bytes.substr(0, layout.archiveOffset + 60));
  std::string random(4096, '\0');
  // Deterministic bytes that are the same on every run, so this case never depends on chance.
  for (std::size_t i = 0; i < random.size(); ++i) random[i] = static_cast<char>(i * 7919 % 251);
  WriteBytes(root / "random.exe", random);
  // A well-formed package whose configuration block runs a different program than the builds
  // write.
  WriteBytes(root / "foreign.exe",
             pipeline::TestPackage(pipeline::TestModule{}.Bytes(),
                                   ";!@Install@!UTF-8!\r\nRunProgram=\"evil.exe\"\r\n;!@InstallEnd@!"));
  // Taken after the builds, so the final comparison shows that -check itself wrote nothing to the
  // log.
  const std::string logBefore = Log();

  const struct {
    const char* name;
    std::string file;
    std::vector<std::string> extra;
    int exitCode;
    const char* says;
  } cases[] = {
      {"signed, its certificate", Package().string(), {"-cert", Key("publisher.pem")}, 0,
       "signature: valid for the given certificate"},
      {"signed, another certificate", Package().string(), {"-cert", Key("stranger.pem")}, 1,
       "signature: broken"},
      {"unsigned", (root / "unsigned.exe").string(), {}, 0, "signature: absent"},
      {"unsigned, a certificate expected", (root / "unsigned.exe").string(),
       {"-cert", Key("publisher.pem")}, 1, "the package is not signed"},
      {"one byte of the archive changed", (root / "tampered.exe").string(),
       {"-cert", Key("publisher.pem")}, 1, "archive: broken"},
      {"cut short", (root / "truncated.exe").string(), {}, 1, "verdict: not sound"},
      {"random bytes", (root / "random.exe").string(), {}, 1, "not a package"},
      {"foreign block", (root / "foreign.exe").string(), {}, 1, "not one Trevalin writes"},
      {"missing file", (root / "missing.exe").string(), {}, 1, "not a package"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> arguments = {"-check", c.file};
    arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
    const auto result = RunProgram((Bin() / "trevalin").string(), arguments, "", environment);
    // Exit code 1 marks a package that is not sound, or a signature that does not meet the -cert
    // expectation; otherwise the exit code is 0.
    EXPECT_EQ(result.exitCode, c.exitCode) << result.out << result.err;
    EXPECT_THAT(result.out, HasSubstr(c.says));
    // The password text must not show in any verdict, even for damaged files.
    EXPECT_THAT(result.out, Not(HasSubstr("Ch3ck-Secret")));
    // Sound packages must also report every part the build wrote, with the password shown only as
    // set.
    if (c.exitCode == 0) {
      EXPECT_THAT(result.out, HasSubstr("verdict: sound"));
      EXPECT_THAT(result.out, HasSubstr("configuration block: runs setup.vbs, as Trevalin writes"));
      EXPECT_THAT(result.out, HasSubstr("archive: every CRC checks out"));
      EXPECT_THAT(result.out, HasSubstr("launcher: setup.vbs"));
      EXPECT_THAT(result.out,
                  HasSubstr("update location: http://updates.example.com/varnex updater set 0"));
      EXPECT_THAT(result.out, HasSubstr("components: ZODEZODI"));
      EXPECT_THAT(result.out, HasSubstr("module: PE, i386, version 26.2.3.4"));
    }
  }

  // The same check with JSON output, where the verdict and the signature sit under their own keys.
  const auto json = RunProgram((Bin() / "trevalin").string(),
                               {"-check", Package().string(), "--json", "-cert",
                                Key("publisher.pem")}, "", environment);
  EXPECT_EQ(json.exitCode, 0) << json.out << json.err;
  boost::property_tree::ptree tree;
  std::istringstream in(json.out);
  ASSERT_NO_THROW(boost::property_tree::read_json(in, tree)) << json.out;
  EXPECT_EQ(tree.get<std::string>("sound"), "true");
  EXPECT_EQ(tree.get<std::string>("launcher"), "setup.vbs");
  EXPECT_EQ(tree.get<std::string>("signature"), "valid for the given certificate");
  EXPECT_EQ(Log(), logBefore);
}

// Two signed runs with passwords and the same SOURCE_DATE_EPOCH give the same bytes, though the
// sources were touched in between; without it the password texts make them differ.
TEST_F(SignedPackageTest, SourceDateEpochMakesRunsByteIdentical) {
  const std::vector<std::string> options = {
      "-signcert", Key("publisher.pem"), "-signkey", Key("publisher.key"), "-signpassfile",
      Key("pass"), "-user", "updater", "-pwd", "Rep-Secret"};
  // Each build reads the package and then deletes it, so the next build writes a fresh file.
  const auto build = [&](const std::map<std::string, std::string>& extra) {
    const auto result = Build(options, extra);
    EXPECT_EQ(result.exitCode, 0) << result.err << Log();
    const std::string bytes = ReadBytes(Package().string());
    fs::remove(Package());
    return bytes;
  };
  const std::map<std::string, std::string> epoch = {{"SOURCE_DATE_EPOCH", "1700000000"}};
  const std::string first = build(epoch);
  // Every source file's time is set an hour back, so only the epoch can make the second run match
  // the first.
  for (fs::recursive_directory_iterator it(source), end; it != end; ++it) {
    fs::last_write_time(it->path(), std::time(nullptr) - 3600);
  }
  EXPECT_TRUE(first == build(epoch)) << "two runs of one epoch differ";
  // Two builds without an epoch must differ, which shows that the first comparison does not match
  // trivially.
  EXPECT_FALSE(build({}) == build({})) << "runs without an epoch share their password salts";
}

TEST_F(SignedPackageTest, SigningOptionWithoutItsValueStopsTheRun) {
  // -signcert comes last, with nothing after it.
  const auto result = Build({"-signcert"});
  EXPECT_EQ(result.exitCode, 82);
  EXPECT_THAT(result.err, HasSubstr("Option -signcert needs a value"));
  // The run stops before any package is written.
  EXPECT_FALSE(fs::exists(Package()));
}

}  // namespace
