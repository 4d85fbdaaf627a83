// Whole packages under Wine: 7-Zip's installer self-extractor module as the build makes it, a
// package built by trevalin around the x86_64 module started as Windows starts it (also after
// signing), and the package's exit code, which is that of the program the module ran.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "obfuscation/obscurity/obfuscation.h"
#include "testkit/run_program.h"
#include "testkit/scratch_folder.h"
#include "tests/wine/wine_fixture.h"

namespace {

namespace fs = boost::filesystem;
using testkit::ProgramPath;
using testkit::ProgramResult;
using testkit::ReadBytes;
using testkit::RunProgram;
using testkit::WriteBytes;
using tests::Prefix;
using tests::RunUnderWine;
using tests::WindowsPath;
using tests::WindowsProgram;

// The configuration block that trevalin writes between module and archive.
constexpr char kConfiguration[] =
    ";!@Install@!UTF-8!\r\nInstallPath=\"%temp%\\trevalin_temp\"\r\nExecuteFile=\"setup.vbs\"\r\n"
    "Progress=\"No\"\r\n;!@InstallEnd@!";
// The package's own arguments; the module hands them to the program it starts.
const std::vector<std::string> kPackageArguments = {"first arg", "second"};
constexpr char kUnpackFolderPrefix[] = "7zS";
constexpr char kWorkingFolder[] = "trevalin_temp";

// The little-endian number of `size` bytes at `offset`.
std::uint32_t Little(const std::string& bytes, std::size_t offset, int size) {
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) {
    value = value << 8 | static_cast<unsigned char>(bytes.at(offset + i));
  }
  return value;
}

// The prefix's temporary folders (one per user): the module unpacks into one of them and the
// package script copies into it.
std::vector<fs::path> TemporaryFolders() {
  std::vector<fs::path> folders;
  boost::system::error_code ignored;
  const fs::path users = fs::path(TREVALIN_WINE_PREFIXES) / "bare/drive_c/users";
  for (const auto& user : fs::directory_iterator(users, ignored)) {
    if (fs::is_directory(user.path() / "Temp", ignored)) folders.push_back(user.path() / "Temp");
  }
  return folders;
}

// Entries of the temporary folders whose names start with `start`.
std::vector<fs::path> TemporaryEntries(const std::string& start) {
  std::vector<fs::path> entries;
  for (const fs::path& folder : TemporaryFolders()) {
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (entry.path().filename().string().rfind(start, 0) == 0) entries.push_back(entry.path());
    }
  }
  return entries;
}

// Clears what package runs leave in the prefix's temporary folders, before and after a test:
// a script that stops early leaves its marker file, which would end the next package's script.
class TemporaryFoldersSwept {
 public:
  TemporaryFoldersSwept() { Sweep(); }
  ~TemporaryFoldersSwept() { Sweep(); }
  TemporaryFoldersSwept(const TemporaryFoldersSwept&) = delete;
  TemporaryFoldersSwept& operator=(const TemporaryFoldersSwept&) = delete;

 private:
  static void Sweep() {
    for (const char* start : {kUnpackFolderPrefix, kWorkingFolder}) {
      for (const fs::path& entry : TemporaryEntries(start)) fs::remove_all(entry);
    }
  }
};

TEST(SelfExtractorModuleTest, BuiltModulesAreWindowsGuiProgramsThatAskForAnAdministrator) {
  struct Case {
    std::string module;
    std::uint32_t machine;  // IMAGE_FILE_MACHINE_*
    std::uint32_t magic;    // PE32 or PE32+
  };
  const Case cases[] = {
      // The module every package of the program folder starts with.
      {ProgramPath("7za") + "/7zSD.sfx", 0x14c, 0x10b},
      {WindowsProgram("7zSD.sfx"), 0x8664, 0x20b},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.module);
    const std::string bytes = ReadBytes(c.module);
    ASSERT_GT(bytes.size(), 0x1000u);
    ASSERT_EQ(bytes.substr(0, 2), "MZ");
    const std::size_t header = Little(bytes, 0x3c, 4);
    ASSERT_EQ(bytes.substr(header, 4), std::string("PE\0\0", 4));
    EXPECT_EQ(Little(bytes, header + 4, 2), c.machine);
    const std::size_t optional = header + 24;
    EXPECT_EQ(Little(bytes, optional, 2), c.magic);
    EXPECT_EQ(Little(bytes, optional + 68, 2), 2u) << "IMAGE_SUBSYSTEM_WINDOWS_GUI";
    EXPECT_THAT(bytes, testing::HasSubstr("level=\"requireAdministrator\""));
  }
}

// A program folder of trevalin's: the program itself, the archiver, and the x86_64 module and
// Retarget.exe, which this host can run under Wine.
class PackageUnderWineTest : public testing::Test {
 protected:
  PackageUnderWineTest() {
    fs::create_directories(program_ / "7za");
    fs::copy_file(ProgramPath("trevalin"), program_ / "trevalin");
    fs::create_symlink(fs::canonical(ProgramPath("7za") + "/7za"), program_ / "7za/7za");
    fs::copy_file(WindowsProgram("7zSD.sfx"), program_ / "7za/7zSD.sfx");
    fs::copy_file(WindowsProgram("Retarget.exe"), program_ / "Retarget.exe");
  }

  testkit::ScratchFolder folder_;
  fs::path program_ = folder_ / "program";
  TemporaryFoldersSwept swept_;
};

// Wine's script host stops the generated script at its first "For Each listArg In oArgs": Wine 8
// cannot enumerate WScript.Arguments, raises an error there and ends the script silently with
// exit code 0. What comes before it runs: the working folder, its marker file and the copy of
// the unpacked package. The setup program and Retarget.exe are not started, and the marker stays.
TEST_F(PackageUnderWineTest, PackageUnpacksIntoTempRunsItsScriptAndRemovesTheUnpackedFolder) {
  ProgramResult result = RunProgram("trevalin-make-sample", {folder_ / "sample"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const fs::path distribution = folder_ / "sample/ZODEZODI";
  fs::copy_file(WindowsProgram("setup.exe"), distribution / "setup.exe",
                fs::copy_options::overwrite_existing);
  std::string password;
  Obscurity::Obfuscation().Obscure(L"s3cret w\u00f6rd", password);
  fs::create_directories(folder_ / "temp");
  const std::string package = folder_ / "VarnexEndpoint.exe";
  result = RunProgram((program_ / "trevalin").string(),
                      {"-cli", "-dsfpath", distribution.string(), "-sfxpath", package, "-updp",
                       "http://updates.example:8080/varnex", "-user", "alice", "-opwd", password},
                      "", {{"TEMP", folder_ / "temp"},
                       {"XDG_CACHE_HOME", folder_ / "cache"},
                       {"PROGRAMDATA", folder_ / "data"}});
  ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
  const std::string module = ReadBytes(program_ / "7za/7zSD.sfx");
  ASSERT_TRUE(ReadBytes(package).compare(0, module.size(), module) == 0);

  // The publisher's signature, made by trevalin itself, goes behind the archive, where the
  // module must not mind it; Retarget.exe inside is signed too.
  const std::string key = folder_ / "key.pem", certificate = folder_ / "certificate.pem";
  const std::string signedPackage = folder_ / "VarnexEndpoint-signed.exe";
  result = RunProgram("/usr/bin/openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes",
                                           "-keyout", key, "-out", certificate, "-days", "2",
                                           "-subj", "/CN=Varnex test publisher"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  result = RunProgram((program_ / "trevalin").string(),
                      {"-cli", "-dsfpath", distribution.string(), "-sfxpath", signedPackage,
                       "-updp", "http://updates.example:8080/varnex", "-user", "alice", "-opwd",
                       password, "-signcert", certificate, "-signkey", key},
                      "", {{"TEMP", folder_ / "temp"},
                       {"XDG_CACHE_HOME", folder_ / "cache"},
                       {"PROGRAMDATA", folder_ / "data"}});
  ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
  result = RunProgram("/usr/bin/osslsigncode",
                      {"verify", "-CAfile", certificate, "-in", signedPackage});
  ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
  ASSERT_GT(fs::file_size(signedPackage), fs::file_size(package));

  const std::string record = folder_ / "setup-record.txt";
  for (const std::string& run : {package, signedPackage}) {
    SCOPED_TRACE(run);
    for (const fs::path& working : TemporaryEntries(kWorkingFolder)) fs::remove_all(working);
    result = RunUnderWine(Prefix::kBare, run, kPackageArguments,
                          {{"TREVALIN_SETUP_RECORD", WindowsPath(record)}});
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;

    const std::vector<fs::path> working = TemporaryEntries(kWorkingFolder);
    ASSERT_EQ(working.size(), 1u) << "the script did not run";
    EXPECT_EQ(ReadBytes(working[0] / "trevalin.tmp"), "trevalin_temp\r\n");
    EXPECT_THAT(ReadBytes(working[0] / "setup.vbs"),
                testing::HasSubstr("For Each listArg In oArgs"));
    if (run == package) {
      EXPECT_TRUE(ReadBytes(working[0] / "Retarget.exe") ==
                  ReadBytes(WindowsProgram("Retarget.exe")));
    } else {
      EXPECT_EQ(RunProgram("/usr/bin/osslsigncode",
                           {"verify", "-CAfile", certificate, "-in",
                            (working[0] / "Retarget.exe").string()})
                    .exitCode,
                0);
    }
    EXPECT_TRUE(fs::exists(working[0] / "ZODEZODI/dsfsync.upd"));
    EXPECT_TRUE(fs::exists(working[0] / "ZODEZODI/setup.exe"));
    EXPECT_TRUE(TemporaryEntries(kUnpackFolderPrefix).empty()) << "the unpacked folder stayed";
    EXPECT_FALSE(fs::exists(record)) << "the script ran on past its For Each: "
                                     << ReadBytes(record);
  }
}

// Packages made of the module, trevalin's configuration block and an archive whose setup.vbs
// records where it runs and its arguments, then ends with the given code. A Windows parent reads
// the package's exit code whole (Wine hands Linux only its low byte).
TEST_F(PackageUnderWineTest, PackageEndsWithTheExitCodeOfItsProgram) {
  const std::string record = folder_ / "record.txt";
  const std::string harness = folder_ / "run-package.vbs";
  for (const int code : {0, 3010, 5}) {
    SCOPED_TRACE(code);
    const fs::path content = folder_ / ("content-" + std::to_string(code));
    fs::create_directories(content);
    WriteBytes(content / "setup.vbs",
                   "Set oFSO = CreateObject(\"Scripting.FileSystemObject\")\r\n"
                   "Set oRecord = oFSO.CreateTextFile(\"" + WindowsPath(record) + "\")\r\n"
                   "oRecord.WriteLine WScript.ScriptFullName\r\n"
                   "For i = 0 To WScript.Arguments.Count - 1\r\n"
                   "  oRecord.WriteLine WScript.Arguments(i)\r\n"
                   "Next\r\n"
                   "oRecord.Close\r\n"
                   "WScript.Quit " + std::to_string(code) + "\r\n");
    const std::string archive = content.string() + ".7z";
    ProgramResult result =
        RunProgram("/usr/bin/7za", {"a", "-bso0", archive, (content / "setup.vbs").string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::string package = content.string() + ".exe";
    WriteBytes(package, ReadBytes(WindowsProgram("7zSD.sfx")) + kConfiguration +
                                ReadBytes(archive));

    // The command line as a VBScript string literal: its double quotes doubled.
    WriteBytes(harness, "Set oShell = CreateObject(\"WScript.Shell\")\r\n"
                            "WScript.Echo oShell.Run(\"\"\"" + WindowsPath(package) +
                                "\"\" \"\"first arg\"\" second\", 0, True)\r\n");
    fs::remove(record);
    result = RunUnderWine(Prefix::kBare, "cscript.exe", {"//nologo", WindowsPath(harness)});
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_EQ(result.out, std::to_string(code) + "\r\n") << result.err;

    const std::string lines = tests::WithoutCarriageReturns(ReadBytes(record));
    EXPECT_THAT(lines, testing::MatchesRegex("C:\\\\users\\\\[^\\\\]+\\\\Temp\\\\7zS[0-9A-F]{8}"
                                             "\\\\setup\\.vbs\nfirst arg\nsecond\n"));
    EXPECT_TRUE(TemporaryEntries(kUnpackFolderPrefix).empty()) << "the unpacked folder stayed";
  }
}

}  // namespace
