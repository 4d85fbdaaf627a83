/*
 * Implements CVFLConfig as a configuration object that owns a LocationStore and one set of pending
 * changes for each update location. Address objects read and write one location through that
 * configuration. Getters reload the store and lay that location's pending changes over it, while
 * setters touch only the pending changes. Commit hands both sets to the store at once and clears
 * them only on success. Each address object holds a reference on its configuration, so the pending
 * state stays alive after the caller drops its own pointer.
 */
#include "updater/vfl_config_component.h"

#include <array>
#include <utility>

#include "platform/com_object.h"
#include "platform/text_encoding.h"
#include "updater/guarded_call.h"
#include "updater/location_store.h"
#include "updater/vfl_config.h"

namespace updater {
namespace {

using platform::BSTR;
using platform::E_INVALIDARG;
using platform::E_POINTER;
using platform::HRESULT;
using platform::LONG;
using platform::REFIID;
using platform::S_FALSE;
using platform::S_OK;
using platform::VARIANT_BOOL;

class VflConfig final : public platform::NoAutomation<platform::ComObject<IVFLConfig>> {
 public:
  explicit VflConfig(std::string storePath) : store_(std::move(storePath)) {}

  HRESULT GetAddress(LONG location, platform::IDispatch** address) override;

  HRESULT GetLocationCount(LONG* count) override {
    if (count == nullptr) return E_POINTER;
    *count = static_cast<LONG>(pending_.size());
    return S_OK;
  }

  HRESULT GetStorePath(BSTR* path) override {
    return Guarded([&] { return ReturnText(platform::WideFromAnsi(store_.Path()), path); });
  }

  HRESULT Commit(BSTR* outcome) override {
    if (outcome == nullptr) return E_POINTER;
    *outcome = nullptr;
    // *outcome was set to null just before, so a successful commit leaves the caller a null
    // outcome.
    return Guarded([&] {
      std::string error;
      // Store receives both pending sets. On failure they are kept, so a later Commit can try them
      // again.
      if (!store_.Store(pending_, error)) {
        const std::string text = "The update locations could not be stored: " + error;
        *outcome = platform::BstrFromWide(platform::WideFromAnsi(text));
        return S_FALSE;
      }
      // Resets both locations' changes, so later getters show only the stored values.
      pending_ = {};
      return S_OK;
    });
  }

  // The index is not checked here. It is reached only through VflAddress, whose location
  // GetAddress has already limited to 0 or 1.
  LocationChanges& Pending(LONG location) { return pending_[static_cast<std::size_t>(location)]; }

  // The location as stored, with the pending changes applied.
  HRESULT Current(LONG location, UpdateLocation& current) {
    UpdateLocations locations;
    std::string error;
    // The store is read on every call. A load failure becomes E_FAIL, and its error text is
    // dropped.
    if (!store_.Load(locations, error)) return platform::E_FAIL;
    Pending(location).ApplyTo(locations[static_cast<std::size_t>(location)]);
    current = locations[static_cast<std::size_t>(location)];
    return S_OK;
  }

 private:
  ~VflConfig() override = default;

  LocationStore store_;
  std::array<LocationChanges, 2> pending_;
};

class VflAddress final : public platform::NoAutomation<platform::ComObject<IVFLAddress>> {
 public:
  // The reference taken here is released in the destructor, so the configuration and its pending
  // changes live as long as any of its address objects.
  VflAddress(VflConfig* config, LONG location) : config_(config), location_(location) {
    config_->AddRef();
  }

  HRESULT GetUser(BSTR* user) override {
    return Get(user, [](const UpdateLocation& current, BSTR* out) {
      return ReturnText(current.user, out);
    });
  }
  HRESULT PutUser(BSTR user) override {
    return Guarded([&] {
      Changes().user = platform::WideFromBstr(user);
      return S_OK;
    });
  }
  HRESULT GetHasPassword(VARIANT_BOOL* hasPassword) override {
    // Only emptiness is reported, so a password set to an empty string reads as no password.
    return Get(hasPassword, [](const UpdateLocation& current, VARIANT_BOOL* out) {
      *out = current.password.Text().empty() ? platform::VARIANT_FALSE : platform::VARIANT_TRUE;
      return S_OK;
    });
  }
  HRESULT PutPassword(BSTR password) override {
    return Guarded([&] {
      std::wstring text = platform::WideFromBstr(password);
      SecretText secret;
      secret.Assign(text);
      Changes().password = secret;
      return S_OK;
    });
  }
  HRESULT GetPath(BSTR* path) override {
    return Get(path, [](const UpdateLocation& current, BSTR* out) {
      return ReturnText(current.path, out);
    });
  }
  HRESULT PutPath(BSTR path) override {
    return Guarded([&] {
      LocationChanges& changes = Changes();
      changes.path = platform::WideFromBstr(path);
      // A path always overrides the default servers, but PutUseDefaultSource does not clear the
      // path in return.
      changes.useDefaultSource = false;
      return S_OK;
    });
  }
  HRESULT GetPort(LONG* port) override {
    return Get(port, [](const UpdateLocation& current, LONG* out) {
      *out = current.port;
      return S_OK;
    });
  }
  HRESULT PutPort(LONG port) override {
    // The range is checked before any pending change is made: 65535 is accepted, while 65536 or -1
    // leave the pending state untouched.
    if (port < 0 || port > 65535) return E_INVALIDARG;
    return Guarded([&] {
      Changes().port = port;
      return S_OK;
    });
  }
  HRESULT GetUseDefaultSource(VARIANT_BOOL* useDefaultSource) override {
    return Get(useDefaultSource, [](const UpdateLocation& current, VARIANT_BOOL* out) {
      *out = current.useDefaultSource ? platform::VARIANT_TRUE : platform::VARIANT_FALSE;
      return S_OK;
    });
  }
  HRESULT PutUseDefaultSource(VARIANT_BOOL useDefaultSource) override {
    return Guarded([&] {
      Changes().useDefaultSource = useDefaultSource != platform::VARIANT_FALSE;
      return S_OK;
    });
  }

 private:
  ~VflAddress() override { config_->Release(); }

  // Several address objects for the same location share one pending set, so each writes over the
  // other's fields.
  LocationChanges& Changes() { return config_->Pending(location_); }

  template <typename Out, typename Reader>
  HRESULT Get(Out* out, Reader reader) {
    if (out == nullptr) return E_POINTER;
    return Guarded([&] {
      UpdateLocation current;
      const HRESULT result = config_->Current(location_, current);
      // A failed load is passed on unchanged, and reader is then never called.
      return platform::Failed(result) ? result : reader(current, out);
    });
  }

  VflConfig* config_;
  LONG location_;
};

HRESULT VflConfig::GetAddress(LONG location, platform::IDispatch** address) {
  if (address == nullptr) return E_POINTER;
  *address = nullptr;
  // *address is cleared before this check, so a refused index still leaves the caller a null
  // pointer.
  if (location != kPrimaryLocation && location != kSecondaryLocation) return E_INVALIDARG;
  return Guarded([&] {
    *address = new VflAddress(this, location);
    return S_OK;
  });
}

// One class object serves the process; it lives as long as the library.
class VflConfigFactory final : public platform::StaticComObject<platform::IClassFactory> {
 public:
  HRESULT CreateInstance(platform::IUnknown* outer, REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (outer != nullptr) return platform::CLASS_E_NOAGGREGATION;
    // UpdaterConfigPath is asked again for each new instance, so every object takes the store path
    // current at its creation.
    return Guarded([&] { return CreateVflConfig(UpdaterConfigPath(), iid, object); });
  }
  HRESULT LockServer(platform::BOOL) override { return S_OK; }
};

}  // namespace

HRESULT CreateVflConfig(const std::string& storePath, REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  return Guarded([&] {
    auto* config = new VflConfig(storePath);
    // QueryInterface adds the caller's reference, and the Release then drops the one the object
    // was created with. With an unsupported iid this destroys the object and leaves *object null.
    const HRESULT result = config->QueryInterface(iid, object);
    config->Release();
    return result;
  });
}

HRESULT GetVflConfigClassObject(platform::REFCLSID clsid, REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (clsid != CLSID_VFLConfig) return platform::CLASS_E_CLASSNOTAVAILABLE;
  static VflConfigFactory factory;
  return factory.QueryInterface(iid, object);
}

}  // namespace updater
