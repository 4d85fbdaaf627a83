/*
 * Stands in for the updater's configuration component. Create hands out a config object, whose
 * GetAddress hands out address objects. Every scripted call records its name, text and number in a
 * shared State. The script picks one call to fail with a given result, one call to succeed without
 * an object, and Commit's result and text. Each object holds the State through a shared_ptr and
 * counts itself while alive, so a test can check that everything was released.
 * ScriptFromEnvironment builds a script from environment variables for runs in a separate process.
 */
#include "testkit/scripted_vfl_config.h"

#include <cstdlib>

#include "platform/com_object.h"
#include "platform/text_encoding.h"
#include "updater/vfl_config.h"

namespace testkit {

using platform::BSTR;
using platform::HRESULT;
using platform::LONG;
using platform::REFIID;
using platform::S_OK;
using platform::VARIANT_BOOL;

struct ScriptedVflConfig::State {
  VflScript script;
  std::vector<VflCall> calls;
  int liveObjects = 0;

  // Records the call and answers the scripted failure, or S_OK.
  HRESULT Enter(const std::string& name, std::wstring text = std::wstring(),
                long long number = 0) {
    calls.push_back(VflCall{name, std::move(text), number});
    // The call is recorded before the scripted result is chosen, so a failed call still appears
    // last in the call list.
    return script.failingCall == name ? script.failingResult : S_OK;
  }
  bool HandsOutNothing(const std::string& name) const { return script.emptyCall == name; }
};

namespace {

using State = ScriptedVflConfig::State;

// Counts itself among the live objects of the script's state while it lives.
template <typename Interface>
class Counted : public platform::NoAutomation<platform::ComObject<Interface>> {
 public:
  // Each object keeps the State alive through its shared pointer, even after the ScriptedVflConfig
  // is gone. The live count drops only when the object is destroyed.
  explicit Counted(std::shared_ptr<State> state) : state_(std::move(state)) {
    ++state_->liveObjects;
  }

 protected:
  ~Counted() override { --state_->liveObjects; }

  std::shared_ptr<State> state_;
};

class ScriptedAddress final : public Counted<updater::IVFLAddress> {
 public:
  using Counted::Counted;

  HRESULT QueryInterface(REFIID iid, void** object) override {
    // Only the address interface is scripted; other IIDs go straight to the base class. A failure
    // or an empty hand-out nulls the out pointer and returns without adding a reference.
    if (iid == updater::IID_IVFLAddress) {
      const HRESULT result = state_->Enter("QueryAddress");
      if (platform::Failed(result) || state_->HandsOutNothing("QueryAddress")) {
        if (object != nullptr) *object = nullptr;
        return result;
      }
    }
    return Counted::QueryInterface(iid, object);
  }
  HRESULT GetUser(BSTR*) override { return platform::E_NOTIMPL; }
  HRESULT PutUser(BSTR user) override {
    return state_->Enter("PutUser", platform::WideFromBstr(user));
  }
  HRESULT GetHasPassword(VARIANT_BOOL*) override { return platform::E_NOTIMPL; }
  HRESULT PutPassword(BSTR password) override {
    return state_->Enter("PutPassword", platform::WideFromBstr(password));
  }
  HRESULT GetPath(BSTR*) override { return platform::E_NOTIMPL; }
  HRESULT PutPath(BSTR path) override {
    return state_->Enter("PutPath", platform::WideFromBstr(path));
  }
  HRESULT GetPort(LONG*) override { return platform::E_NOTIMPL; }
  HRESULT PutPort(LONG port) override { return state_->Enter("PutPort", L"", port); }
  HRESULT GetUseDefaultSource(VARIANT_BOOL*) override { return platform::E_NOTIMPL; }
  HRESULT PutUseDefaultSource(VARIANT_BOOL useDefaultSource) override {
    // The VARIANT_BOOL is stored as the call's number, so true shows up as -1.
    return state_->Enter("PutUseDefaultSource", L"", useDefaultSource);
  }

 private:
  ~ScriptedAddress() override = default;
};

class ScriptedConfig final : public Counted<updater::IVFLConfig> {
 public:
  using Counted::Counted;

  HRESULT GetAddress(LONG location, platform::IDispatch** address) override {
    *address = nullptr;
    // The out pointer was cleared first, so a failed or empty GetAddress leaves it null.
    const HRESULT result = state_->Enter("GetAddress", L"", location);
    if (platform::Succeeded(result) && !state_->HandsOutNothing("GetAddress")) {
      *address = new ScriptedAddress(state_);
    }
    return result;
  }
  // Always answers two locations.
  HRESULT GetLocationCount(LONG* count) override {
    *count = 2;
    return S_OK;
  }
  HRESULT GetStorePath(BSTR*) override { return platform::E_NOTIMPL; }
  HRESULT Commit(BSTR* outcome) override {
    // Commit's entry is recorded, but failingCall never affects it: its result comes only from
    // commitResult, and its outcome is either a new BSTR or null.
    state_->Enter("Commit");
    *outcome = state_->script.commitGivesText ? platform::BstrFromWide(state_->script.commitText)
                                              : nullptr;
    return state_->script.commitResult;
  }

 private:
  ~ScriptedConfig() override = default;
};

HRESULT ParseResult(const char* text) {
  // The text is read as unsigned hexadecimal and its bits reinterpreted, so "ffffffff" becomes a
  // negative HRESULT. Text with no hexadecimal digits reads as 0, which is success.
  return static_cast<HRESULT>(static_cast<std::uint32_t>(std::strtoul(text, nullptr, 16)));
}

}  // namespace

ScriptedVflConfig::ScriptedVflConfig(VflScript script) : state_(std::make_shared<State>()) {
  state_->script = std::move(script);
}

HRESULT ScriptedVflConfig::Create(platform::REFCLSID clsid, platform::IUnknown* outer,
                                  platform::DWORD classContext, REFIID iid, void** object) {
  *object = nullptr;
  // The class context is recorded as Create's number. A scripted failure is answered before the
  // class and aggregation checks, so those checks apply only when Create is not scripted to fail.
  const HRESULT result = state_->Enter("Create", L"", classContext);
  if (platform::Failed(result)) return result;
  if (clsid != updater::CLSID_VFLConfig) return platform::REGDB_E_CLASSNOTREG;
  if (outer != nullptr) return platform::CLASS_E_NOAGGREGATION;
  // An empty Create answers S_OK with the out pointer still null.
  if (state_->HandsOutNothing("Create")) return S_OK;
  auto* config = new ScriptedConfig(state_);
  // The creation reference is dropped after QueryInterface, leaving the caller's reference as the
  // one that keeps the config alive. When QueryInterface fails, nothing holds it.
  const HRESULT query = config->QueryInterface(iid, object);
  config->Release();
  return query;
}

const std::vector<VflCall>& ScriptedVflConfig::Calls() const { return state_->calls; }

std::vector<std::string> ScriptedVflConfig::CallNames() const {
  std::vector<std::string> names;
  for (const VflCall& call : state_->calls) names.push_back(call.name);
  return names;
}

int ScriptedVflConfig::LiveObjects() const { return state_->liveObjects; }

VflScript ScriptFromEnvironment() {
  VflScript script;
  // The variable holds either "Name" or "Name=hex". Without '=' the whole text is the failing
  // call's name, and failingResult keeps the script's default.
  if (const char* fail = std::getenv("SCRIPTED_VFL_FAIL")) {
    const std::string text = fail;
    const std::size_t equals = text.find('=');
    script.failingCall = text.substr(0, equals);
    if (equals != std::string::npos) script.failingResult = ParseResult(text.c_str() + equals + 1);
  }
  if (const char* commit = std::getenv("SCRIPTED_VFL_COMMIT")) {
    script.commitResult = ParseResult(commit);
  }
  if (const char* text = std::getenv("SCRIPTED_VFL_COMMIT_TEXT")) {
    // Setting the variable, even to an empty value, makes Commit hand out a text, and the value is
    // read as UTF-8.
    script.commitGivesText = true;
    script.commitText = platform::WideFromUtf8(text);
  }
  return script;
}

}  // namespace testkit
