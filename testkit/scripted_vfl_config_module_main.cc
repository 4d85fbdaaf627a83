// The scripted configuration component as a loadable library, for runs of the built programs:
// registered under CVFLConfig's class id, it follows the script in its environment.
#include "platform/com_object.h"
#include "testkit/scripted_vfl_config.h"
#include "updater/vfl_config.h"

namespace {

class ScriptedFactory final : public platform::StaticComObject<platform::IClassFactory> {
 public:
  platform::HRESULT CreateInstance(platform::IUnknown* outer, platform::REFIID iid,
                                   void** object) override {
    testkit::ScriptedVflConfig component(testkit::ScriptFromEnvironment());
    return component.Create(updater::CLSID_VFLConfig, outer, platform::CLSCTX_INPROC_SERVER, iid,
                            object);
  }
  platform::HRESULT LockServer(platform::BOOL) override { return platform::S_OK; }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) platform::HRESULT DllGetClassObject(
    platform::REFCLSID clsid, platform::REFIID iid, void** object) {
  static ScriptedFactory factory;
  if (clsid != updater::CLSID_VFLConfig) {
    *object = nullptr;
    return platform::CLASS_E_CLASSNOTAVAILABLE;
  }
  return factory.QueryInterface(iid, object);
}
