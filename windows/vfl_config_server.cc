/*
 * Keeps two update locations in an INI store file and serves them over COM. A class factory
 * creates a VflConfig, and its GetAddress hands out VflAddress objects, each bound to one
 * location. Every getter reloads the file through LoadStore and layers that location's uncommitted
 * changes on top. Setters only record changes in the config's PendingLocation for that location.
 * Commit reloads the file, applies the changes, rewrites the whole file and then clears them.
 */
#include "windows/vfl_config_server.h"

#include <array>
#include <map>
#include <optional>
#include <sstream>

#include "obfuscation/obscurity/obfuscation.h"
#include "platform/com_object.h"
#include "platform/secure_memory.h"
#include "platform/text_encoding.h"
#include "updater/guarded_call.h"
#include "updater/ini_value.h"
#include "updater/vfl_config.h"

namespace windows {
namespace {

using platform::BSTR;
using platform::HRESULT;
using platform::LONG;
using platform::REFIID;
using platform::VARIANT_BOOL;
using updater::Guarded;
using updater::ReturnText;

// Index order matters: element 0 of every StoredLocations is read from and written to the first
// section, and element 1 to the second.
constexpr const char* kSections[] = {"primary", "secondary"};

// One location as the file holds it; the password stays in its obfuscated form.
struct StoredLocation {
  std::wstring path;
  LONG port = 0;
  bool useDefaultSource = false;
  std::wstring user;
  std::string obfuscatedPassword;
};
using StoredLocations = std::array<StoredLocation, 2>;

// An empty optional means keep the stored value, so ApplyTo overwrites only the fields a caller
// actually set.
struct PendingLocation {
  std::optional<std::wstring> path;
  std::optional<LONG> port;
  std::optional<bool> useDefaultSource;
  std::optional<std::wstring> user;
  std::optional<std::string> obfuscatedPassword;

  void ApplyTo(StoredLocation& location) const {
    if (path) location.path = *path;
    if (port) location.port = *port;
    if (useDefaultSource) location.useDefaultSource = *useDefaultSource;
    if (user) location.user = *user;
    if (obfuscatedPassword) location.obfuscatedPassword = *obfuscatedPassword;
  }
};

// Fields missing from the text keep whatever the caller put in locations. Headerless,
// unknown-section, '='-less and unknown-key lines are skipped silently. Only a port that std::stoi
// rejects fails the parse. std::stoi stops at the first non-digit, so "8080x" reads as 8080.
bool ParseStore(const std::string& content, StoredLocations& locations, std::string& error) {
  std::istringstream lines(content);
  std::string line;
  int section = -1;
  while (std::getline(lines, line)) {
    // Strips the carriage return of CRLF files so that keys and values compare exactly.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      // For "[secondary]", find gives 10 and substr(1, 9) yields "secondary"; any text after ']'
      // is dropped.
      const std::string name = line.substr(1, line.find(']') - 1);
      // An unknown header sets section to -1, so its keys are ignored until the next known header.
      section = name == kSections[0] ? 0 : name == kSections[1] ? 1 : -1;
      continue;
    }
    const std::size_t equals = line.find('=');
    if (section < 0 || equals == std::string::npos) continue;
    // The key is taken verbatim, so "port = 80" has the key "port " and matches nothing.
    const std::string key = line.substr(0, equals);
    const std::string value = updater::UnescapeIniValue(line.substr(equals + 1));
    StoredLocation& location = locations[static_cast<std::size_t>(section)];
    if (key == "path") {
      location.path = platform::WideFromUtf8(value);
    } else if (key == "port") {
      try {
        location.port = std::stoi(value);
      } catch (const std::exception&) {
        error = "The stored port \"" + value + "\" is not a number";
        return false;
      }
    } else if (key == "useDefaultSource") {
      // Any other text, such as "TRUE" or "yes", reads as false.
      location.useDefaultSource = value == "true" || value == "1";
    } else if (key == "user") {
      location.user = platform::WideFromUtf8(value);
    } else if (key == "password") {
      location.obfuscatedPassword = value;
    }
  }
  return true;
}

// Always writes both sections and every key with CRLF endings. A commit therefore also rewrites
// the unchanged fields with the values just loaded.
std::string FormatStore(const StoredLocations& locations) {
  std::string content;
  for (std::size_t index = 0; index < locations.size(); ++index) {
    const StoredLocation& location = locations[index];
    content += std::string("[") + kSections[index] + "]\r\n";
    content += "path=" + updater::EscapeIniValue(platform::Utf8FromWide(location.path)) + "\r\n";
    content += "port=" + std::to_string(location.port) + "\r\n";
    content += std::string("useDefaultSource=") + (location.useDefaultSource ? "true" : "false") +
               "\r\n";
    content += "user=" + updater::EscapeIniValue(platform::Utf8FromWide(location.user)) + "\r\n";
    content += "password=" + location.obfuscatedPassword + "\r\n";
  }
  return content;
}

bool LoadStore(const std::wstring& path, StoredLocations& locations, std::string& error) {
  std::string content;
  // Resetting first means an absent or empty file yields two locations with an empty path, port 0
  // and default-source off.
  locations = StoredLocations();
  return ReadStore(path, content, error) && ParseStore(content, locations, error);
}

class VflConfig final : public platform::NoAutomation<platform::ComObject<updater::IVFLConfig>> {
 public:
  // The path is fixed at creation, so later changes to the environment do not redirect this
  // object.
  VflConfig() : path_(StorePath()) {}

  HRESULT TREVALIN_COMCALL GetAddress(LONG location, platform::IDispatch** address) override;

  HRESULT TREVALIN_COMCALL GetLocationCount(LONG* count) override {
    if (count == nullptr) return platform::E_POINTER;
    *count = static_cast<LONG>(pending_.size());
    return platform::S_OK;
  }

  HRESULT TREVALIN_COMCALL GetStorePath(BSTR* path) override {
    return Guarded([&] { return ReturnText(path_, path); });
  }

  // A failed load or write is reported as S_FALSE with the reason in outcome, not as an error
  // code. The pending changes then survive, so a later Commit retries them. On success, outcome
  // stays null.
  HRESULT TREVALIN_COMCALL Commit(BSTR* outcome) override {
    if (outcome == nullptr) return platform::E_POINTER;
    *outcome = nullptr;
    return Guarded([&] {
      StoredLocations locations;
      std::string error;
      // Reloading here means fields without pending changes keep what is on disk at commit time.
      bool stored = LoadStore(path_, locations, error);
      if (stored) {
        for (std::size_t index = 0; index < locations.size(); ++index) {
          pending_[index].ApplyTo(locations[index]);
        }
        stored = ReplaceStore(path_, FormatStore(locations), error);
      }
      if (!stored) {
        const std::string text = "The update locations could not be stored: " + error;
        *outcome = platform::BstrFromWide(platform::WideFromAnsi(text));
        return platform::S_FALSE;
      }
      // Cleared only after a successful write, so a failure never loses the caller's changes.
      pending_ = {};
      return platform::S_OK;
    });
  }

  // Unchecked index: GetAddress is the only gate on location values.
  PendingLocation& Pending(LONG location) { return pending_[static_cast<std::size_t>(location)]; }

  // The location as stored, with the pending changes applied.
  HRESULT Current(LONG location, StoredLocation& current) {
    StoredLocations locations;
    std::string error;
    // An unreadable or malformed file fails every getter with E_FAIL, while setters still succeed
    // because they touch only pending changes.
    if (!LoadStore(path_, locations, error)) return platform::E_FAIL;
    current = locations[static_cast<std::size_t>(location)];
    Pending(location).ApplyTo(current);
    return platform::S_OK;
  }

 private:
  ~VflConfig() override = default;

  std::wstring path_;
  std::array<PendingLocation, 2> pending_;
};

class VflAddress final : public platform::NoAutomation<platform::ComObject<updater::IVFLAddress>> {
 public:
  // This reference keeps the config, and with it the pending changes, alive for as long as the
  // address exists.
  VflAddress(VflConfig* config, LONG location) : config_(config), location_(location) {
    config_->AddRef();
  }

  HRESULT TREVALIN_COMCALL GetUser(BSTR* user) override {
    return Read(user, [](const StoredLocation& current, BSTR* out) {
      return ReturnText(current.user, out);
    });
  }
  HRESULT TREVALIN_COMCALL PutUser(BSTR user) override {
    return Guarded([&] {
      Changes().user = platform::WideFromBstr(user);
      return platform::S_OK;
    });
  }
  HRESULT TREVALIN_COMCALL GetHasPassword(VARIANT_BOOL* hasPassword) override {
    return Read(hasPassword, [](const StoredLocation& current, VARIANT_BOOL* out) {
      *out = current.obfuscatedPassword.empty() ? platform::VARIANT_FALSE : platform::VARIANT_TRUE;
      return platform::S_OK;
    });
  }
  // The password is kept only in its obfuscated form.
  HRESULT TREVALIN_COMCALL PutPassword(BSTR password) override {
    return Guarded([&] {
      std::wstring text = platform::WideFromBstr(password);
      std::string obfuscated;
      try {
        // An empty password skips Obscure and records an empty string. GetHasPassword then reports
        // false, so this clears the password on commit.
        if (!text.empty()) Obscurity::Obfuscation().Obscure(text, obfuscated);
      } catch (...) {
        // The plaintext copy is wiped on the failure path as well as the success path.
        platform::SecureClear(text);
        return platform::E_FAIL;
      }
      platform::SecureClear(text);
      Changes().obfuscatedPassword = obfuscated;
      return platform::S_OK;
    });
  }
  HRESULT TREVALIN_COMCALL GetPath(BSTR* path) override {
    return Read(path, [](const StoredLocation& current, BSTR* out) {
      return ReturnText(current.path, out);
    });
  }
  // A path makes the location name its own source: it clears the default-servers flag.
  HRESULT TREVALIN_COMCALL PutPath(BSTR path) override {
    return Guarded([&] {
      PendingLocation& changes = Changes();
      changes.path = platform::WideFromBstr(path);
      changes.useDefaultSource = false;
      return platform::S_OK;
    });
  }
  HRESULT TREVALIN_COMCALL GetPort(LONG* port) override {
    return Read(port, [](const StoredLocation& current, LONG* out) {
      *out = current.port;
      return platform::S_OK;
    });
  }
  HRESULT TREVALIN_COMCALL PutPort(LONG port) override {
    // Accepts 0 through 65535, with 0 allowed. Nothing here can throw, so Guarded is not needed.
    if (port < 0 || port > 65535) return platform::E_INVALIDARG;
    Changes().port = port;
    return platform::S_OK;
  }
  HRESULT TREVALIN_COMCALL GetUseDefaultSource(VARIANT_BOOL* useDefaultSource) override {
    return Read(useDefaultSource, [](const StoredLocation& current, VARIANT_BOOL* out) {
      *out = current.useDefaultSource ? platform::VARIANT_TRUE : platform::VARIANT_FALSE;
      return platform::S_OK;
    });
  }
  HRESULT TREVALIN_COMCALL PutUseDefaultSource(VARIANT_BOOL useDefaultSource) override {
    // Any nonzero value counts as true, not just VARIANT_TRUE. Setting this does not clear the
    // path.
    Changes().useDefaultSource = useDefaultSource != platform::VARIANT_FALSE;
    return platform::S_OK;
  }

 private:
  ~VflAddress() override { config_->Release(); }

  PendingLocation& Changes() { return config_->Pending(location_); }

  // Rejects a null out pointer, then passes the merged location to reader. A failed Current is
  // returned unchanged and reader is not called.
  template <typename Out, typename Reader>
  HRESULT Read(Out* out, Reader reader) {
    if (out == nullptr) return platform::E_POINTER;
    return Guarded([&] {
      StoredLocation current;
      const HRESULT result = config_->Current(location_, current);
      return platform::Failed(result) ? result : reader(current, out);
    });
  }

  VflConfig* config_;
  LONG location_;
};

// Each call makes a new address object. Two addresses for the same location share one
// PendingLocation, so a change made through either is visible through both.
HRESULT VflConfig::GetAddress(LONG location, platform::IDispatch** address) {
  if (address == nullptr) return platform::E_POINTER;
  *address = nullptr;
  if (location != updater::kPrimaryLocation && location != updater::kSecondaryLocation) {
    return platform::E_INVALIDARG;
  }
  return Guarded([&] {
    *address = new VflAddress(this, location);
    return platform::S_OK;
  });
}

// One class object serves the process; it lives as long as the library.
class VflConfigFactory final : public platform::StaticComObject<platform::IClassFactory> {
 public:
  HRESULT TREVALIN_COMCALL CreateInstance(platform::IUnknown* outer, REFIID iid,
                                          void** object) override {
    if (object == nullptr) return platform::E_POINTER;
    *object = nullptr;
    if (outer != nullptr) return platform::CLASS_E_NOAGGREGATION;
    return Guarded([&] {
      auto* config = new VflConfig();
      // QueryInterface adds a reference and Release drops the creation one. If iid is unsupported,
      // the object is destroyed and result carries the error.
      const HRESULT result = config->QueryInterface(iid, object);
      config->Release();
      return result;
    });
  }
  // Does nothing: DllCanUnloadNow never permits unloading in any case.
  HRESULT TREVALIN_COMCALL LockServer(platform::BOOL) override { return platform::S_OK; }
};

}  // namespace

HRESULT GetVflConfigClassObject(platform::REFCLSID clsid, REFIID iid, void** object) {
  if (object == nullptr) return platform::E_POINTER;
  *object = nullptr;
  if (clsid != updater::CLSID_VFLConfig) return platform::CLASS_E_CLASSNOTAVAILABLE;
  // Created on the first request and shared by all callers for the life of the library.
  static VflConfigFactory factory;
  return factory.QueryInterface(iid, object);
}

}  // namespace windows
