/*
 * Checks the string table: LoadText yields a text for every ID from 101 to 144 outside its gaps
 * and leaves the output untouched for an unknown ID, while FormatText fills numbered %n inserts
 * from its arguments and leaves other percent signs as written.
 */
#include "core/string_table.h"

#include <gtest/gtest.h>

namespace core {

namespace {

TEST(StringTableTest, GivesTheTextsOfKnownIdsOnly) {
  std::wstring text;
  ASSERT_TRUE(core::LoadText(103, text));
  EXPECT_EQ(text, L"Establishing package components to transfer...");
  ASSERT_TRUE(core::LoadText(109, text));
  EXPECT_EQ(text, L"Package generation failed. See log for details.");
  ASSERT_TRUE(core::LoadText(121, text));
  EXPECT_EQ(text, L"Executable files (*.exe)|*.exe||");
  // IDs 112, 124 to 129, 134 and 138 to 141 must fail and all others in the range must load;
  // streaming id names the failing entry.
  for (int id = 101; id <= 144; ++id) {
    std::wstring entry;
    EXPECT_EQ(core::LoadText(id, entry), id != 112 && !(id >= 124 && id <= 129) && id != 134 &&
                                           !(id >= 138 && id <= 141))
        << id;
  }
  // The output is seeded first, so the check proves a failed load leaves it unchanged.
  text = L"kept";
  EXPECT_FALSE(core::LoadText(100, text));
  EXPECT_EQ(text, L"kept");
}

TEST(StringTableTest, FormatsNumberedInserts) {
  struct Case {
    std::wstring pattern;
    std::wstring expected;
  };
  // A doubled "%%" gives one percent sign, "%3" with two arguments stays literal, a trailing "%"
  // or "%x" stays as written, and an insert may repeat.
  const Case cases[] = {
      {L"See \"%1\" for details.", L"See \"/var/log.txt\" for details."},
      {L"%2 then %1", L"second then /var/log.txt"},
      {L"100%% done", L"100% done"},
      {L"%3 is missing", L"%3 is missing"},
      {L"%1%1", L"/var/log.txt/var/log.txt"},
      {L"trailing %", L"trailing %"},
      {L"%x stays", L"%x stays"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(core::FormatText(c.pattern, {L"/var/log.txt", L"second"}), c.expected);
  }
  std::wstring pattern;
  ASSERT_TRUE(core::LoadText(core::kComponentsMissing, pattern));
  EXPECT_EQ(core::FormatText(pattern, {L"/d/ZODEZODI"}),
            L"One or more selected features or components are not available in source folder "
            L"\"/d/ZODEZODI\". Choose a different source folder and try again.");
}

}  // namespace

}  // namespace core
