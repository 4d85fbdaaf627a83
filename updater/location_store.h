// Where the stand-in updater keeps its primary and secondary update locations: an INI file whose
// path is VARNEX_UPDATER_CONFIG (default /etc/varnex/updater.ini), replaced atomically on every
// save and readable by its owner only, since it holds the locations' (obfuscated) passwords.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "platform/com.h"

namespace updater {

// A wide text that is overwritten whenever it is replaced or ends: it holds a password.
class SecretText {
 public:
  SecretText() = default;
  SecretText(const SecretText& other);
  SecretText& operator=(const SecretText& other);
  ~SecretText();

  const std::wstring& Text() const { return text_; }
  // Takes the text; the source is wiped.
  void Assign(std::wstring& text);

 private:
  std::wstring text_;
};

struct UpdateLocation {
  std::wstring path;
  platform::LONG port = 0;
  bool useDefaultSource = false;
  std::wstring user;
  SecretText password;
};

using UpdateLocations = std::array<UpdateLocation, 2>;  // primary, secondary

// Values set on a location and not yet stored.
struct LocationChanges {
  std::optional<std::wstring> path;
  std::optional<platform::LONG> port;
  std::optional<bool> useDefaultSource;
  std::optional<std::wstring> user;
  std::optional<SecretText> password;

  void ApplyTo(UpdateLocation& location) const;
};

// VARNEX_UPDATER_CONFIG when set and not empty, else "/etc/varnex/updater.ini".
std::string UpdaterConfigPath();

class LocationStore {
 public:
  explicit LocationStore(std::string path) : path_(std::move(path)) {}

  const std::string& Path() const { return path_; }

  // Both locations; a file that does not exist yet gives empty ones. False with a reason when the
  // file cannot be read or does not hold valid locations.
  bool Load(UpdateLocations& locations, std::string& error) const;
  // Applies the changes to what the file holds and replaces the file, keeping any sections and
  // keys it does not know. False with a reason, and the file untouched, when that fails.
  bool Store(const std::array<LocationChanges, 2>& changes, std::string& error) const;

 private:
  std::string path_;
};

}  // namespace updater
