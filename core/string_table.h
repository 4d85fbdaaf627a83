// The programs' string table (texts by id) and the formatting of texts with numbered
// inserts such as "%1".
#pragma once

#include <initializer_list>
#include <string>

namespace core {


enum StringId : int {
  kAboutMenuEntry = 101,
  kBeginningArchive = 102,
  kStatusSelectingComponents = 103,
  kStatusCopying = 104,
  kStatusCreatingScript = 105,
  kStatusCreatingArchive = 106,
  kStatusCleaningUp = 107,
  kStatusComplete = 108,
  kStatusFailed = 109,
  kSourceFolderInvalid = 110,
  kOutputPathInvalid = 111,
  kManagementUrlInvalid = 113,
  kPrimaryLocationInvalid = 114,
  kBuildComplete = 115,
  kBuildFailed = 116,
  kCaption = 117,
  kErrorHeading = 118,
  kOutputDialogTitle = 119,
  kSourceBrowserTitle = 120,
  kOutputDialogFilter = 121,
  kPrimaryBrowserTitle = 122,
  kSecondaryBrowserTitle = 123,
  kSecondaryLocationInvalid = 130,
  kCredentialsBlank = 131,
  kSourceFolderBlank = 132,
  kOutputPathBlank = 133,
  kManagementUrlBlank = 135,
  kPrimaryLocationBlank = 136,
  kSecondaryLocationBlank = 137,
  kComponentsMissing = 142,
  kLegalNotice = 143,
  kLegalNoticeDetails = 144,
};

// Gives the text of the id; false, and text untouched, when the table has no such entry.
bool LoadText(int id, std::wstring& text);

// Replaces each "%n" (n from 1 to 99) by the n-th insert and "%%" by "%". A "%n" without a
// matching insert and a "%" followed by anything else stay as they are.
std::wstring FormatText(const std::wstring& pattern, std::initializer_list<std::wstring> inserts);

}  // namespace core
