/*
 * Tests the settings record of the packaging command line: the defaults a new record holds, the
 * fixed table of known setup options with whether each takes a value, and the extra options added
 * on top of that table. Extra options keep the first value given for a key and iterate in UTF-16
 * code-unit order. A copy owns its values, so changing or clearing the original afterwards leaves
 * the copy as it was.
 */
#include "cli/package_settings.h"

#include <gtest/gtest.h>

#include <vector>

TEST(PackageSettingsTest, FreshRecordHoldsTheDefaults) {
  const PackageSettings settings;
  EXPECT_FALSE(settings.GetCommandLineMode());
  EXPECT_FALSE(settings.GetSkipChecks());
  EXPECT_TRUE(settings.GetSourceFolder().empty());
  EXPECT_TRUE(settings.GetOutputPath().empty());
  EXPECT_FALSE(settings.GetOutputIsFolder());
  EXPECT_FALSE(settings.GetManaged());
  EXPECT_FALSE(settings.GetIncludeFirewall());
  EXPECT_FALSE(settings.GetIncludePatch());
  EXPECT_TRUE(settings.GetComponentsInPackage());
  EXPECT_TRUE(settings.GetInclude32Bit());
  EXPECT_TRUE(settings.GetInclude64Bit());
  EXPECT_FALSE(settings.GetIncludeNetx());
  EXPECT_FALSE(settings.GetIncludeExploitPrevention());
  EXPECT_FALSE(settings.GetUseSecondaryLocation());
  EXPECT_TRUE(settings.GetPrimaryLocation().empty());
  EXPECT_TRUE(settings.GetPrimaryPassword().empty());
  EXPECT_FALSE(settings.GetSilent());
  EXPECT_FALSE(settings.GetNonInteractive());
  EXPECT_TRUE(settings.GetExtraSetupOptions().empty());
  EXPECT_TRUE(settings.GetProgramFolder().empty());

  // The table holds 17 options in ascending order; the flag tells whether an option takes a value,
  // which is what FindSetupOption reports below (-mng true, -ni false).
  const std::vector<std::pair<std::wstring, bool>> expected{
      {L"-fwl", false},   {L"-g", true},      {L"-group", true}, {L"-login", false},
      {L"-mng", true},    {L"-mngcfg", true}, {L"-ni", false},   {L"-opwd", true},
      {L"-ouser", true},  {L"-patch", true},  {L"-pwd", true},   {L"-rlogin", false},
      {L"-s", false},     {L"-updp", true},   {L"-user", true},  {L"-xgrd", false},
      {L"-zap", true},
  };
  const auto table = settings.GetSetupOptionTable();
  // Copying into a vector makes the comparison check the order of the rows as well as their
  // contents.
  const std::vector<std::pair<std::wstring, bool>> rows(table.begin(), table.end());
  EXPECT_EQ(rows, expected);
}

TEST(PackageSettingsTest, FirstValueOfAnOptionWinsAndClearingKeepsTheTable) {
  PackageSettings settings;
  settings.AddSetupOption(L"-g", L"first");
  // A second add of the same key is ignored and does not overwrite the stored value.
  settings.AddSetupOption(L"-g", L"second");
  EXPECT_EQ(settings.GetExtraSetupOptions().at(L"-g"), L"first");
  settings.ClearSetupOptions();
  EXPECT_TRUE(settings.GetExtraSetupOptions().empty());
  // ClearSetupOptions empties only the extra options; the 17-row table of known options stays.
  EXPECT_EQ(settings.GetSetupOptionTable().size(), 17u);
}

TEST(PackageSettingsTest, ExtraOptionsAreOrderedByUtf16CodeUnits) {
  PackageSettings settings;
  // U+FF21 sorts below U+1F600 (a surrogate pair, 0xD83D...) only in UTF-32; in UTF-16 it
  // sorts after it.
  settings.AddSetupOption(L"-\uFF21", L"");
  settings.AddSetupOption(L"-\U0001F600", L"");
  settings.AddSetupOption(L"/ncd", L"");
  settings.AddSetupOption(L"-b", L"");
  std::vector<std::wstring> keys;
  for (const auto& entry : settings.GetExtraSetupOptions()) keys.push_back(entry.first);
  // Expected order by the first differing unit: 'b' (0x62) sorts below 0xD83D, which sorts below
  // 0xFF21, and every '-' key comes before /ncd because '-' is 0x2D and '/' is 0x2F.
  EXPECT_EQ(keys, (std::vector<std::wstring>{L"-b", L"-\U0001F600", L"-\uFF21", L"/ncd"}));
}

TEST(PackageSettingsTest, FindSetupOptionComparesExactly) {
  const PackageSettings settings;
  bool takesValue = false;
  EXPECT_TRUE(settings.FindSetupOption(L"-mng", takesValue));
  EXPECT_TRUE(takesValue);
  EXPECT_TRUE(settings.FindSetupOption(L"-ni", takesValue));
  EXPECT_FALSE(takesValue);
  // Lookup is case-sensitive, so -MNG does not match -mng.
  EXPECT_FALSE(settings.FindSetupOption(L"-MNG", takesValue));
  // An option that is absent from the table is not found.
  EXPECT_FALSE(settings.FindSetupOption(L"-nodetect", takesValue));
}

TEST(PackageSettingsTest, CopyKeepsItsOwnValues) {
  PackageSettings original;
  original.SetPrimaryLocation(L"\\\\server\\share");
  original.AddSetupOption(L"-g", L"group");
  const PackageSettings copy = original;
  original.SetPrimaryLocation(L"http://other");
  original.ClearSetupOptions();
  // The table is a public member and is cleared directly here, to show that the copy holds a table
  // of its own.
  original.setupOptionTable.clear();
  EXPECT_EQ(copy.GetPrimaryLocation(), L"\\\\server\\share");
  EXPECT_EQ(copy.GetExtraSetupOptions().at(L"-g"), L"group");
  EXPECT_EQ(copy.GetSetupOptionTable().size(), 17u);
}
