/*
 * Holds the programs' texts in a map from id to text built on first use, and returns them by id.
 * It also fills numbered inserts into a pattern. A text such as the one for kBuildFailed comes
 * from LoadText with a "%1" that FormatText replaces by an insert.
 */
#include "core/string_table.h"

#include <cwctype>
#include <map>
#include <vector>

namespace core {

namespace {

const std::map<int, const wchar_t*>& Table() {
  // As a function-local static, the map is built once, on the first call. kStatusComplete and
  // kBuildComplete map to identical texts, and ids without an entry, such as 112, find nothing.
  static const std::map<int, const wchar_t*> table{
      {kAboutMenuEntry, L"&About Trevalin..."},
      {kBeginningArchive, L"Beginning creation of self-extracting archive..."},
      {kStatusSelectingComponents, L"Establishing package components to transfer..."},
      {kStatusCopying, L"Copying package data and Retarget tool to local machine..."},
      {kStatusCreatingScript, L"Creating setup configuration script..."},
      {kStatusCreatingArchive, L"Creating the final self-extracting archive..."},
      {kStatusCleaningUp, L"Cleaning up package components from local machine..."},
      {kStatusComplete, L"Package generation complete."},
      {kStatusFailed, L"Package generation failed. See log for details."},
      {kSourceFolderInvalid,
       L"Source folder \"%1\" must point to a software distribution location."},
      {kOutputPathInvalid, L"Output package path \"%1\" is invalid."},
      {kManagementUrlInvalid,
       L"Management server URL \"%1\" is not in the correct format. Enter an HTTP location and "
       L"try again."},
      {kPrimaryLocationInvalid,
       L"Primary update location \"%1\" is not in the correct format. Enter either a UNC folder "
       L"path or HTTP location and try again."},
      {kBuildComplete, L"Package generation complete."},
      {kBuildFailed, L"Package generation failed. See \"%1\" for details."},
      {kCaption, L"Varnex Trevalin"},
      {kErrorHeading, L"The following error was found:"},
      {kOutputDialogTitle, L"Destination package"},
      {kSourceBrowserTitle, L"Source folder"},
      {kOutputDialogFilter, L"Executable files (*.exe)|*.exe||"},
      {kPrimaryBrowserTitle, L"Primary update location"},
      {kSecondaryBrowserTitle, L"Secondary update location"},
      {kSecondaryLocationInvalid,
       L"Secondary update location \"%1\" is not in the correct format. Enter either a UNC "
       L"folder path or HTTP location and try again."},
      {kCredentialsBlank, L"Your Varnex username and password cannot be blank."},
      {kSourceFolderBlank,
       L"Source folder cannot be blank. Enter a software distribution location and try again."},
      {kOutputPathBlank, L"Output package cannot be blank. Enter a folder path and try again."},
      {kManagementUrlBlank,
       L"Management server URL cannot be blank. Enter an HTTP location and try again."},
      {kPrimaryLocationBlank,
       L"Primary update location cannot be blank. Enter a UNC folder path or HTTP location and "
       L"try again."},
      {kSecondaryLocationBlank,
       L"Secondary update location cannot be blank. Enter a UNC folder path or HTTP location "
       L"and try again."},
      {kComponentsMissing,
       L"One or more selected features or components are not available in source folder "
       L"\"%1\". Choose a different source folder and try again."},
      {kLegalNotice, L"Copyright \u00A9 Varnex Plc. All rights reserved."},
      {kLegalNoticeDetails,
       L"This program is protected by copyright law. Use of it is subject to the licence "
       L"agreement under which it was supplied."},
  };
  return table;
}

}  // namespace

bool LoadText(int id, std::wstring& text) {
  const auto found = Table().find(id);
  // An unknown id leaves text as the caller passed it.
  if (found == Table().end()) return false;
  text = found->second;
  return true;
}

std::wstring FormatText(const std::wstring& pattern, std::initializer_list<std::wstring> inserts) {
  // Copied into a vector so that an insert can be picked by its index.
  const std::vector<std::wstring> values(inserts);
  std::wstring result;
  result.reserve(pattern.size());
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // A '%' that is the pattern's last character is copied as it is, so "50%" stays "50%".
    if (pattern[i] != L'%' || i + 1 == pattern.size()) {
      result += pattern[i];
      continue;
    }
    // Skipping the second '%' keeps it from starting an insert, so "%%1" gives "%1".
    if (pattern[i + 1] == L'%') {
      result += L'%';
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    std::size_t number = 0;
    // At most two digits are read: with twelve inserts, "%123" gives the twelfth insert followed
    // by "3".
    while (end < pattern.size() && end < i + 3 && std::iswdigit(pattern[end])) {
      number = number * 10 + static_cast<std::size_t>(pattern[end] - L'0');
      ++end;
    }
    // "%0", a '%' without digits, and a number above the insert count all keep the '%' itself. The
    // digits then copy on later passes, so "%12" with one insert stays "%12" and does not become
    // the first insert followed by "2".
    if (number >= 1 && number <= values.size()) {
      result += values[number - 1];
      // Setting i to end - 1 makes the loop's increment land on the first character after the
      // digits.
      i = end - 1;
    } else {
      result += pattern[i];
    }
  }
  return result;
}

}  // namespace core
