// The loadable CVFLConfig component: the shared library that the class registry names.
#include "updater/vfl_config_component.h"

extern "C" __attribute__((visibility("default"))) platform::HRESULT DllGetClassObject(
    platform::REFCLSID clsid, platform::REFIID iid, void** object) {
  return updater::GetVflConfigClassObject(clsid, iid, object);
}
