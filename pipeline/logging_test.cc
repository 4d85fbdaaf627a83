/*
 * Tests CLogging by reading back its log file's bytes. The file lies at
 * Varnex/Trevalin/Log/log.txt under the first folder given, or under the second when the first
 * cannot hold it, and each instance makes it afresh. It starts with a UTF-8 byte order mark. Each
 * line ended by "\n" begins with a timestamp and ends with a space and CR LF, and every streamed
 * item is followed by one space.
 */
#include "pipeline/logging.h"

#include <gtest/gtest.h>

#include <regex>

#include "pipeline/test_support.h"

namespace {

using testing_support::ReadBytes;
using testing_support::ScratchFolder;

const char kBom[] = "\xEF\xBB\xBF";
// Matches the year/month/day hour:minute:second prefix of each line, with the space after it.
const std::string kStamp = R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )";

TEST(LoggingTest, WritesBomTimestampedLinesWithItemSpacingAndCrLf) {
  ScratchFolder scratch;
  const auto file = scratch.path() / "data/Varnex/Trevalin/Log/log.txt";
  {
    CLogging log((scratch.path() / "data").wstring(), L"");
    EXPECT_EQ(log.GetLogFilePath(), file.wstring());
    // The item's own trailing space and the one the log adds give two spaces after the colon, and
    // the wide text is written as UTF-8, so é becomes C3 A9 in the expected bytes.
    log << "Copying directory from: " << std::wstring(L"/src/\u00E9t\u00E9") << "to:"
        << std::wstring(L"/dst") << "\n";
    log << "Return code:" << 7 << "\n";
    // A line break inside an item is written as it stands; only the "\n" item ends a line with CR
    // LF.
    log << std::wstring(L"wide\nstays") << "\n";
    // The en dash of the source text is the character U+2013 in the file.
    log << "Option \u2013opwd is not a valid password." << "\n";
    // Text with no closing "\n" is expected never to reach the file, since the match below allows
    // exactly four lines after the mark.
    log << "never ended";
  }
  const std::string bytes = ReadBytes(file);
  ASSERT_EQ(bytes.compare(0, 3, kBom), 0);
  const std::regex expected(
      kStamp + "Copying directory from:  /src/\xC3\xA9t\xC3\xA9 to: /dst \r\n" +
      kStamp + "Return code: 7 \r\n" +
      kStamp + "wide\nstays \r\n" +
      kStamp + "Option \xE2\x80\x93opwd is not a valid password\\. \r\n");
  EXPECT_TRUE(std::regex_match(bytes.substr(3), expected)) << bytes;
}

TEST(LoggingTest, TimestampHasAFourDigitYearAndTwoDigitFields) {
  ScratchFolder scratch;
  CLogging log(scratch.wide(), L"");
  log << "x" << "\n";
  const std::string bytes = ReadBytes(scratch.path() / "Varnex/Trevalin/Log/log.txt");
  std::smatch match;
  ASSERT_TRUE(std::regex_search(bytes, match, std::regex(R"((\d{4})/(\d{2})/(\d{2}) (\d{2}))")));
  EXPECT_GE(std::stoi(match[1]), 2000);
  EXPECT_GE(std::stoi(match[2]), 1);
  EXPECT_LE(std::stoi(match[2]), 12);
  EXPECT_LE(std::stoi(match[4]), 23);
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

TEST(LoggingTest, FallsBackWhenTheDataFolderCannotHoldTheLog) {
  ScratchFolder scratch;
  // A file where a folder must be created makes the data folder unusable, even for root.
  testing_support::WriteBytes(scratch.path() / "blocked", "file");
  // The first folder cannot hold the Log folder, so the log path and its writes move under the
  // second folder.
  CLogging log((scratch.path() / "blocked").wstring(), (scratch.path() / "state").wstring());
  const auto expected = scratch.path() / "state/Varnex/Trevalin/Log/log.txt";
  EXPECT_EQ(log.GetLogFilePath(), expected.wstring());
  log << "kept" << "\n";
  EXPECT_NE(ReadBytes(expected).find("kept"), std::string::npos);
}

TEST(LoggingTest, RunsOnWithoutAnyUsableFolder) {
  ScratchFolder scratch;
  testing_support::WriteBytes(scratch.path() / "blocked", "file");
  // With both folders blocked the writes are lost, yet the instance still reports the path under
  // the first folder and the test goes on.
  CLogging log((scratch.path() / "blocked").wstring(), (scratch.path() / "blocked").wstring());
  log << "lost" << "\n";
  EXPECT_EQ(log.GetLogFilePath(),
            (scratch.path() / "blocked/Varnex/Trevalin/Log/log.txt").wstring());
}

}  // namespace
