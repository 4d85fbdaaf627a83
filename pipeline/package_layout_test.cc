/*
 * Checks ReadPackageLayout against packages the fixture builds, each written over one scratch
 * file. Well-formed ones in three variants must give an empty answer and the expected layout, and
 * malformed ones must give their exact reason. Blocks are checked through ReadConfigurationBlock.
 * The build's real installer module is read when it is a Windows program.
 */
#include "pipeline/package_layout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "pipeline/package_fixture.h"
#include "testkit/run_program.h"
#include "testkit/scratch_folder.h"

namespace pipeline {

namespace {

using testkit::ReadBytes;
using testkit::ScratchFolder;
using testkit::WriteBytes;

TEST(PackageLayoutTest, ReadsModuleBlockArchiveAndSignature) {
  ScratchFolder scratch;
  const std::string file = (scratch.path() / "p.exe").string();
  const std::string block = ConfigurationBlock("setup.vbs");
  // The fixture module is 0x400 bytes, so the archive starts right after the module and the block.
  const std::size_t archiveAt = 0x400 + block.size();
  // Six signature bytes plus 100 body bytes. The signed case places its 24-byte certificate table
  // exactly at this end and appends those bytes, so the table fits the file.
  const std::size_t packageSize = archiveAt + 6 + 100;

  TestModule signedModule;
  signedModule.certificateOffset = static_cast<std::uint32_t>(packageSize);
  signedModule.certificateSize = 24;
  TestModule wide;
  wide.machine = 0x8664;
  wide.wide = true;
  const struct {
    const char* name;
    std::string bytes;
    std::string machine;
    std::uint64_t signatureOffset, signatureSize;
  } cases[] = {
      {"unsigned 32-bit", TestPackage(TestModule{}.Bytes()), "i386", 0, 0},
      {"64-bit", TestPackage(wide.Bytes()), "x86-64", 0, 0},
      {"signed", TestPackage(signedModule.Bytes()) + std::string(24, 's'), "i386", packageSize, 24},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(file, c.bytes);
    PackageLayout layout;
    ASSERT_EQ(ReadPackageLayout(file, layout), "");
    EXPECT_EQ(layout.fileSize, c.bytes.size());
    EXPECT_EQ(layout.machine, c.machine);
    // All three variants carry the fixture's version resource, so each one reads 26.2.3.4.
    EXPECT_EQ(layout.moduleVersion, "26.2.3.4");
    EXPECT_EQ(layout.moduleSize, 0x400u);
    EXPECT_EQ(layout.block, block);
    EXPECT_EQ(layout.archiveOffset, archiveAt);
    EXPECT_EQ(layout.signatureOffset, c.signatureOffset);
    EXPECT_EQ(layout.signatureSize, c.signatureSize);
  }
}

// Files that are not packages get their reason, whatever sizes and offsets they claim.
TEST(PackageLayoutTest, NamesWhyAFileIsNotAPackage) {
  ScratchFolder scratch;
  const std::string file = (scratch.path() / "p.exe").string();
  const std::string good = TestPackage(TestModule{}.Bytes());
  // Builds a package from a default TestModule with one field changed.
  auto changed = [](std::function<void(TestModule&)> change) {
    TestModule m;
    change(m);
    return TestPackage(m.Bytes());
  };
  std::string farHeader = good;
  // An offset this large fails Has without wrapping, so the reader never compares the PE signature
  // there.
  PutNumber(farHeader, 0x3c, 0xfffffff0, 4);
  std::string oddMagic = good;
  // 0x107 at the optional header's start is neither of the two magic values the reader accepts.
  PutNumber(oddMagic, 0x98, 0x107, 2);
  const struct {
    const char* name;
    std::string bytes;
    std::string reason;
  } cases[] = {
      {"empty", "", "it does not start with a Windows program"},
      {"text", "just some text, long enough to hold a header offset....................",
       "it does not start with a Windows program"},
      {"header offset beyond the file", farHeader,
       "it does not start with a Windows program (no PE header)"},
      {"cut in the headers", good.substr(0, 0x90),
       "it does not start with a Windows program (no PE header)"},
      {"ROM image", oddMagic, "its Windows program header is not one of a 32-bit or 64-bit program"},
      {"too many sections", changed([](TestModule& m) { m.sectionCount = 0xffff; }),
       "its Windows program header is damaged"},
      {"section past the end", changed([](TestModule& m) { m.sectionRawSize = 0xfffff000; }),
       "it ends inside its Windows program"},
      {"module alone", TestModule{}.Bytes(), "no configuration block follows its Windows program"},
      {"block without its end", TestModule{}.Bytes() + ";!@Install@!UTF-8!\r\nExecuteFile=\"x\"",
       "its configuration block has no end"},
      {"no archive", TestModule{}.Bytes() + ConfigurationBlock("setup.vbs") + "PK\3\4",
       "no 7-Zip archive follows its configuration block"},
      {"signature beyond the file", changed([](TestModule& m) {
         // 0x1000 + 0xffffff reaches far past the end of this small file.
         m.certificateOffset = 0x1000;
         m.certificateSize = 0xffffff;
       }),
       "its signature lies outside the file or inside the program"},
      {"signature over the block", changed([](TestModule& m) {
         // The table starts where the block starts. That is after the module, so ReadModule
         // accepts it, but before the archive, so the later check refuses it.
         m.certificateOffset = 0x400;
         m.certificateSize = 8;
       }),
       "its signature lies inside the program or its configuration block"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(file, c.bytes);
    PackageLayout layout;
    EXPECT_EQ(ReadPackageLayout(file, layout), c.reason);
  }
  // A path that does not exist fails at opening, before any byte is read.
  PackageLayout layout;
  EXPECT_EQ(ReadPackageLayout((scratch.path() / "missing.exe").string(), layout),
            "it cannot be opened");
}

TEST(PackageLayoutTest, TellsTheBlocksTheArchiveStepWrites) {
  const struct {
    std::string block;
    std::string executeFile;
    bool writtenByTrevalin;
  } cases[] = {
      {ConfigurationBlock("setup.vbs"), "setup.vbs", true},
      {ConfigurationBlock("launcher.exe"), "launcher.exe", true},
      {";!@Install@!UTF-8!\r\nExecuteFile=\"setup.vbs\"\r\n;!@InstallEnd@!", "setup.vbs", false},
      {";!@Install@!UTF-8!\r\nRunProgram=\"evil.exe\"\r\n;!@InstallEnd@!", "", false},
  };
  // The third block has the right ExecuteFile but lacks the other lines, so it does not count as
  // one the archive step writes. The fourth has no ExecuteFile at all.
  for (const auto& c : cases) {
    const BlockContents contents = ReadConfigurationBlock(c.block);
    EXPECT_EQ(contents.executeFile, c.executeFile) << c.block;
    EXPECT_EQ(contents.writtenByTrevalin, c.writtenByTrevalin) << c.block;
  }
}

// The module the build puts beside the program, when it is the Windows one.
TEST(PackageLayoutTest, ReadsTheBuiltInstallerModule) {
  const std::string module = ReadBytes(testkit::ProgramPath("7za") + "/7zSD.sfx");
  // Skipped when the file beside the program does not start with MZ.
  if (module.compare(0, 2, "MZ") != 0) GTEST_SKIP() << "the build's module is not a Windows one";
  ScratchFolder scratch;
  const std::string file = (scratch.path() / "p.exe").string();
  WriteBytes(file, TestPackage(module));
  PackageLayout layout;
  ASSERT_EQ(ReadPackageLayout(file, layout), "");
  // The test expects the headers and sections to account for every byte of the built module.
  EXPECT_EQ(layout.moduleSize, module.size());
  EXPECT_EQ(layout.machine, "i386");
  EXPECT_EQ(layout.moduleVersion.rfind("26.", 0), 0u) << layout.moduleVersion;
}

}  // namespace

}  // namespace pipeline
