// The Windows stand-in for the updater's CVFLConfig component, an in-process COM server: it keeps
// both update locations in an INI file (the form the Linux stand-in uses, passwords obfuscated),
// so that tests can read back what Retarget wrote.
#pragma once

#include <string>

#include "platform/com.h"

namespace windows {

// The class object of CVFLConfig.
platform::HRESULT GetVflConfigClassObject(platform::REFCLSID clsid, platform::REFIID iid,
                                          void** object);

// The file: VARNEX_UPDATER_CONFIG when set, else Varnex\Freshline\updater.ini under ProgramData.
std::wstring StorePath();
// The file's bytes; an absent file is empty. False with a reason when it cannot be read.
bool ReadStore(const std::wstring& path, std::string& content, std::string& error);
// Replaces the file as a whole, creating its folder. False with a reason, file untouched, on
// failure.
bool ReplaceStore(const std::wstring& path, const std::string& content, std::string& error);

}  // namespace windows
