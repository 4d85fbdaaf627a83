#include "core/logging.h"

#include <gtest/gtest.h>

#include <cctype>

#include "testkit/test_support.h"

namespace core {

namespace {

using testkit::ReadBytes;
using testkit::ScratchFolder;

const char kBom[] = "\xEF\xBB\xBF";
const std::string kStampShape = "dddd/dd/dd dd:dd:dd ";

// Splits the file after its byte-order mark into lines ended by CR LF; checks that each one
// opens with a timestamp of the shape "2020/03/07 09:05:02 " and gives the rest.
std::vector<std::string> StampedLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t pos = 3;
  while (pos < bytes.size()) {
    const std::size_t end = bytes.find("\r\n", pos);
    EXPECT_NE(end, std::string::npos) << "unterminated line";
    if (end == std::string::npos) break;
    const std::string line = bytes.substr(pos, end - pos);
    EXPECT_GE(line.size(), kStampShape.size());
    for (std::size_t i = 0; i < kStampShape.size() && i < line.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(line[i]);
      EXPECT_TRUE(kStampShape[i] == 'd' ? std::isdigit(c) != 0 : line[i] == kStampShape[i])
          << line;
    }
    lines.push_back(line.substr(std::min(line.size(), kStampShape.size())));
    pos = end + 2;
  }
  return lines;
}

TEST(LoggingTest, WritesBomTimestampedLinesWithItemSpacingAndCrLf) {
  ScratchFolder scratch;
  const auto file = scratch.path() / "data/Varnex/Trevalin/Log/log.txt";
  {
    CLogging log((scratch.path() / "data").wstring(), L"");
    EXPECT_EQ(log.GetLogFilePath(), file.wstring());
    log << "Copying directory from: " << std::wstring(L"/src/\u00E9t\u00E9") << "to:"
        << std::wstring(L"/dst") << "\n";
    log << "Return code:" << 7 << "\n";
    log << std::wstring(L"wide\nstays") << "\n";
    // The en dash of the source text is the character U+2013 in the file.
    log << "Option \u2013opwd is not a valid password." << "\n";
    log << "never ended";
  }
  const std::string bytes = ReadBytes(file);
  ASSERT_EQ(bytes.compare(0, 3, kBom), 0);
  const std::vector<std::string> expected{
      "Copying directory from:  /src/\xC3\xA9t\xC3\xA9 to: /dst ",
      "Return code: 7 ",
      "wide\nstays ",
      "Option \xE2\x80\x93opwd is not a valid password. ",
  };
  EXPECT_EQ(StampedLines(bytes), expected);
}

TEST(LoggingTest, TimestampHasAFourDigitYearAndTwoDigitFields) {
  ScratchFolder scratch;
  CLogging log(scratch.wide(), L"");
  log << "x" << "\n";
  const std::string bytes = ReadBytes(scratch.path() / "Varnex/Trevalin/Log/log.txt");
  ASSERT_EQ(StampedLines(bytes), std::vector<std::string>{"x "});
  EXPECT_GE(std::stoi(bytes.substr(3, 4)), 2000);
  EXPECT_GE(std::stoi(bytes.substr(8, 2)), 1);
  EXPECT_LE(std::stoi(bytes.substr(8, 2)), 12);
  EXPECT_LE(std::stoi(bytes.substr(14, 2)), 23);
}

TEST(LoggingTest, EveryStartRecreatesTheFile) {
  ScratchFolder scratch;
  {
    CLogging first(scratch.wide(), L"");
    first << "first run" << "\n";
  }
  CLogging second(scratch.wide(), L"");
  second << "second run" << "\n";
  const std::string bytes = ReadBytes(second.GetLogFilePath());
  EXPECT_EQ(bytes.compare(0, 3, kBom), 0);
  EXPECT_EQ(bytes.find("first run"), std::string::npos);
  EXPECT_NE(bytes.find("second run"), std::string::npos);
}

// The log names the run's values, so only its owner reads it: a new file, and one that an
// earlier version left readable by everyone.
TEST(LoggingTest, FileIsReadableByItsOwnerOnly) {
  ScratchFolder scratch;
  const auto file = scratch.path() / "Varnex/Trevalin/Log/log.txt";
  for (bool existed : {false, true}) {
    SCOPED_TRACE(existed);
    if (existed) {
      testkit::WriteBytes(file, "earlier run");
      boost::filesystem::permissions(file, boost::filesystem::perms(0644));
    }
    CLogging log(scratch.wide(), L"");
    log << "line" << "\n";
    EXPECT_EQ(log.GetLogFilePath(), file.wstring());
    EXPECT_EQ(boost::filesystem::status(file).permissions(), boost::filesystem::perms(0600));
  }
}

// Two runs writing at once (two logs on one file here, as two processes would have): the later
// one keeps the earlier one's lines, and neither writes over the other's.
TEST(LoggingTest, RunWhileAnotherWritesKeepsItsLines) {
  ScratchFolder scratch;
  CLogging first(scratch.wide(), L"");
  first << "first run starts" << "\n";
  {
    CLogging second(scratch.wide(), L"");
    second << "second run starts" << "\n";
    first << "first run goes on" << "\n";
    second << "second run ends" << "\n";
  }
  first << "first run ends" << "\n";
  const std::string bytes = ReadBytes(first.GetLogFilePath());
  ASSERT_EQ(bytes.compare(0, 3, kBom), 0);
  EXPECT_EQ(StampedLines(bytes),
            (std::vector<std::string>{"first run starts ", "second run starts ",
                                      "first run goes on ", "second run ends ",
                                      "first run ends "}));
}

TEST(LoggingTest, FallsBackWhenTheDataFolderCannotHoldTheLog) {
  ScratchFolder scratch;
  // A file where a folder must be created makes the data folder unusable, even for root.
  testkit::WriteBytes(scratch.path() / "blocked", "file");
  CLogging log((scratch.path() / "blocked").wstring(), (scratch.path() / "state").wstring());
  const auto expected = scratch.path() / "state/Varnex/Trevalin/Log/log.txt";
  EXPECT_EQ(log.GetLogFilePath(), expected.wstring());
  log << "kept" << "\n";
  EXPECT_NE(ReadBytes(expected).find("kept"), std::string::npos);
}

TEST(LoggingTest, RunsOnWithoutAnyUsableFolder) {
  ScratchFolder scratch;
  testkit::WriteBytes(scratch.path() / "blocked", "file");
  CLogging log((scratch.path() / "blocked").wstring(), (scratch.path() / "blocked").wstring());
  log << "lost" << "\n";
  EXPECT_EQ(log.GetLogFilePath(),
            (scratch.path() / "blocked/Varnex/Trevalin/Log/log.txt").wstring());
}

}  // namespace

}  // namespace core
