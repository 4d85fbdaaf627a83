/*
 * Checks the defaults of a fresh PackageSettings and its 17-row option table in UTF-16 order. It
 * also checks that the first value of an extra option wins, that clearing keeps the table, that
 * extra options sort by UTF-16 code units, that option lookup keeps case, and that a copy is
 * independent of its source.
 */
#include "core/package_settings.h"

#include <gtest/gtest.h>

#include <vector>

namespace core {

TEST(PackageSettingsTest, FreshRecordHoldsTheDefaults) {
  const PackageSettings settings;
  EXPECT_FALSE(settings.commandLineMode);
  EXPECT_FALSE(settings.skipChecks);
  EXPECT_TRUE(settings.sourceFolder.empty());
  EXPECT_TRUE(settings.outputPath.empty());
  EXPECT_FALSE(settings.outputIsFolder);
  EXPECT_FALSE(settings.managed);
  EXPECT_FALSE(settings.includeFirewall);
  EXPECT_FALSE(settings.includePatch);
  EXPECT_TRUE(settings.componentsInPackage);
  EXPECT_TRUE(settings.include32Bit);
  EXPECT_TRUE(settings.include64Bit);
  EXPECT_FALSE(settings.includeNetx);
  EXPECT_FALSE(settings.includeExploitPrevention);
  EXPECT_FALSE(settings.useSecondaryLocation);
  EXPECT_TRUE(settings.primaryLocation.empty());
  EXPECT_TRUE(settings.primaryPassword.empty());
  EXPECT_FALSE(settings.silent);
  EXPECT_FALSE(settings.nonInteractive);
  EXPECT_TRUE(settings.extraSetupOptions.empty());
  EXPECT_TRUE(settings.programFolder.empty());

  // Listed in the map's iteration order, not the constructor's: "-fwl" comes first because 'f' is
  // below 'g', and "-g" precedes "-group" because a prefix sorts first.
  const std::vector<std::pair<std::wstring, bool>> expected{
      {L"-fwl", false},   {L"-g", true},      {L"-group", true}, {L"-login", false},
      {L"-mng", true},    {L"-mngcfg", true}, {L"-ni", false},   {L"-opwd", true},
      {L"-ouser", true},  {L"-patch", true},  {L"-pwd", true},   {L"-rlogin", false},
      {L"-s", false},     {L"-updp", true},   {L"-user", true},  {L"-xgrd", false},
      {L"-zap", true},
  };
  const auto table = settings.setupOptionTable;
  // Turning the map into pairs compares every name and every flag in a single check.
  const std::vector<std::pair<std::wstring, bool>> rows(table.begin(), table.end());
  EXPECT_EQ(rows, expected);
}

TEST(PackageSettingsTest, FirstValueOfAnOptionWinsAndClearingKeepsTheTable) {
  PackageSettings settings;
  settings.AddSetupOption(L"-g", L"first");
  // Ignored, because "-g" is already present.
  settings.AddSetupOption(L"-g", L"second");
  EXPECT_EQ(settings.extraSetupOptions.at(L"-g"), L"first");
  settings.ClearSetupOptions();
  EXPECT_TRUE(settings.extraSetupOptions.empty());
  // 17 is the number of rows the constructor lists.
  EXPECT_EQ(settings.setupOptionTable.size(), 17u);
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
  for (const auto& entry : settings.extraSetupOptions) keys.push_back(entry.first);
  // '-' (0x2D) is below '/' (0x2F), so "/ncd" comes last, and 'b' (0x62) is below the high
  // surrogate, so "-b" comes first.
  EXPECT_EQ(keys, (std::vector<std::wstring>{L"-b", L"-\U0001F600", L"-\uFF21", L"/ncd"}));
}

TEST(PackageSettingsTest, FindSetupOptionComparesExactly) {
  const PackageSettings settings;
  bool takesValue = false;
  EXPECT_TRUE(settings.FindSetupOption(L"-mng", takesValue));
  EXPECT_TRUE(takesValue);
  EXPECT_TRUE(settings.FindSetupOption(L"-ni", takesValue));
  EXPECT_FALSE(takesValue);
  // Lookup does not fold case, so the upper-case form is unknown.
  EXPECT_FALSE(settings.FindSetupOption(L"-MNG", takesValue));
  // A name missing from the table returns false and leaves takesValue as the previous call set it.
  EXPECT_FALSE(settings.FindSetupOption(L"-nodetect", takesValue));
}

TEST(PackageSettingsTest, CopyKeepsItsOwnValues) {
  PackageSettings original;
  original.primaryLocation = L"\\\\server\\share";
  original.AddSetupOption(L"-g", L"group");
  const PackageSettings copy = original;
  original.primaryLocation = L"http://other";
  original.ClearSetupOptions();
  // Emptying the source's table afterwards shows that the copy holds its own map.
  original.setupOptionTable.clear();
  EXPECT_EQ(copy.primaryLocation, L"\\\\server\\share");
  EXPECT_EQ(copy.extraSetupOptions.at(L"-g"), L"group");
  EXPECT_EQ(copy.setupOptionTable.size(), 17u);
}

}  // namespace core
