/*
 * Fills the fixed table of setup options the parser knows, each with whether a value follows, and
 * keeps the extra options given for the setup program ordered by UTF-16 code units through
 * Utf16Less. On destruction both passwords are wiped.
 */
#include "core/package_settings.h"

#include "platform/secure_memory.h"
#include "platform/text_encoding.h"

namespace core {

bool Utf16Less::operator()(const std::wstring& left, const std::wstring& right) const {
  // Ordering by UTF-16 rather than by wchar_t value matters where wchar_t holds UTF-32: a
  // character above U+FFFF then sorts before U+FF21.
  return platform::CompareUtf16(left, right) < 0;
}

PackageSettings::PackageSettings()
    : setupOptionTable{
          {L"-mng", true},    {L"-fwl", false},    {L"-xgrd", false},   {L"-patch", true},
          {L"-updp", true},   {L"-user", true},    {L"-pwd", true},     {L"-ouser", true},
          {L"-opwd", true},   {L"-mngcfg", true},  {L"-g", true},       {L"-group", true},
          {L"-s", false},     {L"-ni", false},     {L"-login", false},  {L"-rlogin", false},
          {L"-zap", true},
      } {}

PackageSettings::~PackageSettings() {
  platform::SecureClear(primaryPassword);
  platform::SecureClear(secondaryPassword);
}

void PackageSettings::AddSetupOption(const std::wstring& option, const std::wstring& value) {
  // emplace leaves an existing key's value as it is, which makes the first value win.
  extraSetupOptions.emplace(option, value);
}

void PackageSettings::ClearSetupOptions() { extraSetupOptions.clear(); }

bool PackageSettings::FindSetupOption(const std::wstring& option, bool& takesValue) const {
  const auto found = setupOptionTable.find(option);
  if (found == setupOptionTable.end()) return false;
  takesValue = found->second;
  return true;
}

}  // namespace core
