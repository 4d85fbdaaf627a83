/*
 * Loads and saves the primary and secondary update locations as the [primary] and [secondary]
 * sections of an INI file, through a Boost property tree. Load reads the tree and parses each
 * section into an UpdateLocation, unescaping text values from UTF-8 and restoring the password
 * with Reveal. Store reads the file again, applies the pending changes and writes every location's
 * keys back into that same tree, so sections and keys it does not know survive, then replaces the
 * file whole. Each failure leaves an error text naming the file or the key.
 */
#include "updater/location_store.h"

#include <sys/stat.h>

#include <boost/filesystem/operations.hpp>
#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "obfuscation/obscurity/obfuscation.h"
#include "platform/file_join.h"
#include "platform/secure_memory.h"
#include "platform/text_encoding.h"
#include "updater/ini_value.h"

namespace updater {
namespace {

using boost::property_tree::ptree;

constexpr char kConfigVariable[] = "VARNEX_UPDATER_CONFIG";
constexpr char kDefaultConfig[] = "/etc/varnex/updater.ini";
// Index 0 of UpdateLocations is read from and written to "primary", index 1 to "secondary".
constexpr const char* kSections[] = {"primary", "secondary"};

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

// This reads errno as it is at the call, so it must come straight after the call that failed.
std::string ErrnoText() { return std::strerror(errno); }


// Reads the file into a tree; a file that does not exist gives an empty tree.
bool ReadTree(const std::string& path, ptree& tree, std::string& error) {
  struct stat status;
  // stat tells a missing file, which counts as empty, apart from one that cannot be reached, such
  // as ENOTDIR when part of the path is a file.
  if (stat(path.c_str(), &status) != 0) {
    if (errno == ENOENT) return true;
    error = "Cannot read " + Quoted(path) + ": " + ErrnoText();
    return false;
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    error = "Cannot read " + Quoted(path) + ": " + ErrnoText();
    return false;
  }
  try {
    // Malformed input such as an unterminated "[primary" throws; its message and line number go
    // into error.
    boost::property_tree::read_ini(file, tree);
  } catch (const boost::property_tree::ini_parser_error& failure) {
    error = Quoted(path) + " is not a valid configuration file: " + failure.message() +
            " on line " + std::to_string(failure.line());
    return false;
  }
  return true;
}

bool ParsePort(const std::string& text, platform::LONG& port) {
  // At most five digits caps the value at 99999 before the range check, so it cannot overflow. "",
  // "-1", "+80" and "70000" all fail, and "00080" gives 80.
  if (text.empty() || text.size() > 5) return false;
  long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value > 65535) return false;
  port = static_cast<platform::LONG>(value);
  return true;
}

bool ParseFlag(const std::string& text, bool& flag) {
  // Only these four exact spellings are accepted; "True" and "yes" fail.
  if (text == "true" || text == "1") {
    flag = true;
  } else if (text == "false" || text == "0") {
    flag = false;
  } else {
    return false;
  }
  return true;
}

bool ParseLocations(const ptree& tree, const std::string& path, UpdateLocations& locations,
                    std::string& error) {
  for (std::size_t index = 0; index < locations.size(); ++index) {
    UpdateLocation& location = locations[index];
    // Each location is reset first, so a missing section or key gives the defaults (empty, port 0,
    // false), not whatever the caller passed in.
    location = UpdateLocation();
    const auto section = tree.get_child_optional(kSections[index]);
    if (!section) continue;
    // Returning false lets "return invalid(key)" set the message and stop at the first bad key;
    // later keys and sections are not read.
    const auto invalid = [&](const char* key) {
      error = "The value \"" + std::string(key) + "\" of the " + kSections[index] +
              " location in " + Quoted(path) + " is not valid";
      return false;
    };
    if (auto value = section->get_optional<std::string>("path")) {
      location.path = platform::WideFromUtf8(UnescapeIniValue(*value));
    }
    if (auto value = section->get_optional<std::string>("port")) {
      if (!ParsePort(*value, location.port)) return invalid("port");
    }
    if (auto value = section->get_optional<std::string>("useDefaultSource")) {
      if (!ParseFlag(*value, location.useDefaultSource)) return invalid("useDefaultSource");
    }
    if (auto value = section->get_optional<std::string>("user")) {
      location.user = platform::WideFromUtf8(UnescapeIniValue(*value));
    }
    // An empty password value means no password, which is how PutLocations writes one that is
    // unset, so Reveal is never asked to restore it.
    if (auto value = section->get_optional<std::string>("password"); value && !value->empty()) {
      std::wstring password;
      // Any exception from Reveal marks the stored password as invalid; the partly restored text
      // is wiped before returning.
      try {
        Obscurity::Obfuscation().Reveal(*value, password);
      } catch (...) {
        platform::SecureClear(password);
        return invalid("password");
      }
      // Assign wipes the local copy once it is taken.
      location.password.Assign(password);
    }
  }
  return true;
}

bool PutLocations(const UpdateLocations& locations, ptree& tree, std::string& error) {
  for (std::size_t index = 0; index < locations.size(); ++index) {
    const UpdateLocation& location = locations[index];
    // A missing section is created; an existing one is reused, so keys not written below, such as
    // "proxy", stay.
    if (!tree.get_child_optional(kSections[index])) tree.put_child(kSections[index], ptree());
    ptree& target = tree.get_child(kSections[index]);
    // All five keys are written for each location, changed or not, so a stored file always holds
    // the full set.
    target.put("path", EscapeIniValue(platform::Utf8FromWide(location.path)));
    target.put("port", std::to_string(location.port));
    target.put("useDefaultSource", location.useDefaultSource ? "true" : "false");
    target.put("user", EscapeIniValue(platform::Utf8FromWide(location.user)));
    std::string obfuscated;
    if (!location.password.Text().empty()) {
      try {
        Obscurity::Obfuscation().Obscure(location.password.Text(), obfuscated);
      } catch (const std::exception& failure) {
        error = std::string("Cannot obscure the password of the ") + kSections[index] +
                " location: " + failure.what();
        return false;
      }
    }
    target.put("password", obfuscated);
  }
  return true;
}

// Creates the file's folder when needed, then replaces the file whole: it holds the locations'
// passwords, so only its owner may read it.
bool ReplaceFile(const std::string& path, const std::string& content, std::string& error) {
  namespace fs = boost::filesystem;
  // The folder of "config/updater.ini" is created on the first store when it does not exist yet.
  const fs::path parent = fs::path(path).parent_path();
  if (!parent.empty()) {
    boost::system::error_code code;
    fs::create_directories(parent, code);
    if (code) {
      error = "Cannot create the folder " + Quoted(parent.string()) + ": " + code.message();
      return false;
    }
  }
  // kOwnerOnly gives the file mode 0600, which the tests check.
  return platform::ReplaceFileAtomically(path, content, platform::FileReaders::kOwnerOnly, error);
}

}  // namespace

// A new object holds no earlier text, so there is nothing to wipe before copying.
SecretText::SecretText(const SecretText& other) : text_(other.text_) {}

SecretText& SecretText::operator=(const SecretText& other) {
  // Without this check, wiping text_ first would destroy the very text about to be copied.
  if (this != &other) {
    // The old text is wiped before the assignment can reuse or free its buffer.
    platform::SecureClear(text_);
    text_ = other.text_;
  }
  return *this;
}

SecretText::~SecretText() { platform::SecureClear(text_); }

// The parameter is a non-const reference because the caller's text is wiped after the copy.
void SecretText::Assign(std::wstring& text) {
  platform::SecureClear(text_);
  text_ = text;
  platform::SecureClear(text);
}

// Only fields that were set override the location; the others keep what was loaded. The password
// is replaced through SecretText's copy assignment, which wipes the old one.
void LocationChanges::ApplyTo(UpdateLocation& location) const {
  if (path) location.path = *path;
  if (port) location.port = *port;
  if (useDefaultSource) location.useDefaultSource = *useDefaultSource;
  if (user) location.user = *user;
  if (password) location.password = *password;
}

std::string UpdaterConfigPath() {
  const char* path = std::getenv(kConfigVariable);
  // A variable set to an empty string counts as not set.
  if (path != nullptr && *path != '\0') return path;
  return kDefaultConfig;
}

bool LocationStore::Load(UpdateLocations& locations, std::string& error) const {
  ptree tree;
  // Parsing runs only after a successful read; a missing file gives an empty tree and therefore
  // default locations.
  return ReadTree(path_, tree, error) && ParseLocations(tree, path_, locations, error);
}

bool LocationStore::Store(const std::array<LocationChanges, 2>& changes,
                          std::string& error) const {
  ptree tree;
  UpdateLocations locations;
  // The file is read again here, so changes apply to its current content, and a file that cannot
  // be parsed stops the store before anything is written.
  if (!ReadTree(path_, tree, error) || !ParseLocations(tree, path_, locations, error)) return false;
  for (std::size_t index = 0; index < locations.size(); ++index) {
    // changes[0] applies to the primary location, changes[1] to the secondary.
    changes[index].ApplyTo(locations[index]);
  }
  if (!PutLocations(locations, tree, error)) return false;
  std::ostringstream content;
  try {
    // The INI text is built in memory first, so a failure here never touches the file.
    boost::property_tree::write_ini(content, tree);
  } catch (const boost::property_tree::ini_parser_error& failure) {
    error = "Cannot write the configuration: " + failure.message();
    return false;
  }
  return ReplaceFile(path_, content.str(), error);
}

}  // namespace updater
