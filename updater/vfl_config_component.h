// The stand-in CVFLConfig component: configuration and address objects over a LocationStore.
// Values put on an address object stay pending until Commit stores both locations at once.
#pragma once

#include <string>

#include "platform/com.h"

namespace updater {

// A new CVFLConfig object that keeps its locations in the file at storePath.
platform::HRESULT CreateVflConfig(const std::string& storePath, platform::REFIID iid,
                                  void** object);

// The class object of CVFLConfig, whose objects keep their locations at UpdaterConfigPath().
platform::HRESULT GetVflConfigClassObject(platform::REFCLSID clsid, platform::REFIID iid,
                                          void** object);

}  // namespace updater
