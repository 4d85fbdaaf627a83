// The scripted configuration component as a loadable library, for runs of the built programs:
// registered under CVFLConfig's class id, it follows the script in its environment.
#include "testkit/scripted_vfl_config.h"
#include "updater/vfl_config.h"

namespace {

class ScriptedFactory final : public platform::IClassFactory {
 public:
  platform::HRESULT QueryInterface(platform::REFIID iid, void** object) override {
    if (iid == platform::IID_IUnknown || iid == platform::IID_IClassFactory) {
      *object = static_cast<platform::IClassFactory*>(this);
      return platform::S_OK;
    }
    *object = nullptr;
    return platform::E_NOINTERFACE;
  }
  platform::ULONG AddRef() override { return 1; }
  platform::ULONG Release() override { return 1; }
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
