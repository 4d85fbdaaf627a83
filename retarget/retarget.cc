/*
 * Points one update location of a COM configuration component at a new path, user and password
 * taken from the command line. Run brackets the work with COM initialisation, prints the success
 * line or the message of the exception that stopped it, and answers 1 on failure. Update reads the
 * arguments and reveals the password. DecideTarget then splits a port out of an http path or
 * chooses the default source. Update next creates the component through the given factory, reaches
 * the address interface of the chosen location, writes the values and commits.
 */
#include "retarget/retarget.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <new>
#include <stdexcept>

#include "obfuscation/obscurity/obfuscation.h"
#include "platform/secure_memory.h"
#include "platform/text_encoding.h"
#include "updater/vfl_config.h"

namespace retarget {
namespace {

using platform::ComPtr;
using platform::HRESULT;
using platform::UniqueBstr;

constexpr char kUsage[] = "Usage: Retargeter path [user] [password] [0|1]";
constexpr char kSuccess[] = "The configuration was updated successfully.";
constexpr char kDefaultServersKeyword[] = "VARNEX";
constexpr char kHttpPrefix[] = "http://";

constexpr char kCreateFailed[] = "Could not create an instance of the CVFLConfig COM class";
constexpr char kAddressFailed[] = "Could not obtain the address interface";
constexpr char kDefaultSourceFailed[] = "Failed to set secondary update location to Varnex";
constexpr char kPathFailed[] = "Failed to update the path";
constexpr char kPortFailed[] = "Failed to update the port";
constexpr char kUserFailed[] = "Failed to update the user";
constexpr char kPasswordFailed[] = "Failed to update the password";
constexpr char kCommitFailed[] = "Failed to commit changes";

[[noreturn]] void Fail(const std::string& message) { throw std::runtime_error(message); }

void Check(HRESULT result, const char* step) {
  if (platform::Failed(result)) Fail(ResultMessage(step, result));
}

// A call that reported success must also have handed out its object.
template <typename Interface>
void CheckReceived(const ComPtr<Interface>& object, const char* step) {
  if (!object) Fail(ResultMessage(step, platform::E_POINTER));
}

// The revealed password, wiped when the update ends, whichever way.
class RevealedPassword {
 public:
  RevealedPassword() = default;
  ~RevealedPassword() { platform::SecureClear(text_); }
  RevealedPassword(const RevealedPassword&) = delete;
  RevealedPassword& operator=(const RevealedPassword&) = delete;

  std::wstring& Text() { return text_; }

 private:
  std::wstring text_;
};

void RevealPassword(const std::string& obfuscated, std::wstring& password) {
  try {
    Obscurity::Obfuscation().Reveal(obfuscated, password);
  } catch (...) {
    // Whatever the reason, the one message names the argument as it was given.
    platform::SecureClear(password);
    Fail("Could not process the parameter \"" + obfuscated + "\"");
  }
}

// Hands a text to the component as a BSTR of its own, freed as soon as the call returns.
void PutText(updater::IVFLAddress& address,
             HRESULT (TREVALIN_COMCALL updater::IVFLAddress::*put)(platform::BSTR),
             const std::wstring& text, UniqueBstr::Contents contents, const char* step) {
  // The BSTR lives only for this call. The password is passed as kSecret, every other text as
  // kPlain.
  const UniqueBstr value(platform::BstrFromWide(text), contents);
  // A null BSTR becomes bad_alloc, so the component never receives null as a value.
  if (value.Get() == nullptr) throw std::bad_alloc();
  Check((address.*put)(value.Get()), step);
}

// "http://" in any letter case, as URL schemes are compared.
bool StartsWithHttp(const std::string& path) {
  const std::size_t length = sizeof kHttpPrefix - 1;
  if (path.size() < length) return false;
  for (std::size_t i = 0; i < length; ++i) {
    if (std::tolower(static_cast<unsigned char>(path[i])) != kHttpPrefix[i]) return false;
  }
  return true;
}

}  // namespace

// Reads leading blanks and \t..\r, one sign and the leading digits, and ignores the rest: " -12x"
// gives -12, "x" gives 0. Digits stop adding once past INT_MAX + 1, so long runs cannot overflow
// long long. The result is clamped: "99999999999" gives INT_MAX, and "-2147483648" reaches INT_MIN
// exactly.
int AtoiLikeCrt(const std::string& text) {
  std::size_t position = 0;
  while (position < text.size() &&
         (text[position] == ' ' || (text[position] >= '\t' && text[position] <= '\r'))) {
    ++position;
  }
  bool negative = false;
  if (position < text.size() && (text[position] == '+' || text[position] == '-')) {
    negative = text[position] == '-';
    ++position;
  }
  long long value = 0;
  for (; position < text.size() && text[position] >= '0' && text[position] <= '9'; ++position) {
    if (value <= static_cast<long long>(INT_MAX) + 1) value = value * 10 + (text[position] - '0');
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

UpdateTarget DecideTarget(const std::string& path, platform::LONG locationIndex) {
  UpdateTarget target;
  target.path = path;
  // The keyword is compared case-sensitively and only for the secondary location. For the primary
  // location it is an ordinary path.
  if (path == kDefaultServersKeyword && locationIndex == updater::kSecondaryLocation) {
    target.useDefaultSource = true;
    return target;
  }
  const std::size_t hostStart = sizeof kHttpPrefix - 1;
  // A path without the http prefix is kept whole, with the default port of UpdateTarget.
  if (!StartsWithHttp(path)) return target;
  target.port = 80;
  // The port is looked for in the authority only: behind any user information and behind the
  // brackets of an IPv6 literal, before the path. A colon further on belongs to the path.
  const std::size_t authorityEnd = std::min(path.find_first_of("/?#", hostStart), path.size());
  const std::size_t at = path.rfind('@', authorityEnd);
  std::size_t hostBegin = at != std::string::npos && at >= hostStart ? at + 1 : hostStart;
  if (hostBegin < authorityEnd && path[hostBegin] == '[') {
    const std::size_t bracket = path.find(']', hostBegin);
    if (bracket == std::string::npos || bracket >= authorityEnd) return target;
    hostBegin = bracket;
  }
  const std::size_t colon = path.find(':', hostBegin);
  if (colon != std::string::npos && colon < authorityEnd) {
    // The port is the digits that are taken out, nothing else: a sign or blank after the colon
    // would otherwise give a negative port for a location that keeps those characters.
    const std::size_t end = path.find_first_not_of("0123456789", colon + 1);
    const std::size_t digits = (end == std::string::npos ? path.size() : end) - colon - 1;
    target.port = AtoiLikeCrt(path.substr(colon + 1, digits));
    target.path.erase(colon, digits + 1);
  }
  return target;
}

std::string ResultMessage(const std::string& step, HRESULT result) {
  char digits[9];
  // The unsigned cast prints the bits of a negative result, so -1 shows as ffffffff. Eight digits
  // and the terminator fill the nine chars.
  std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(result));
  return step + ". The result was 0x" + digits + ".";
}

void Update(const std::vector<std::string>& arguments, const ComponentFactory& create) {
  if (arguments.empty() || arguments.size() > 4) Fail(kUsage);
  const std::string& path = arguments[0];
  // On POSIX, WideFromAnsi throws for bytes the charset cannot read, and Run reports this like any
  // other failure.
  const std::wstring user =
      arguments.size() > 1 ? platform::WideFromAnsi(arguments[1]) : std::wstring();
  RevealedPassword password;
  // An absent or empty password argument leaves the text empty, and that empty text is still
  // written below.
  if (arguments.size() > 2 && !arguments[2].empty()) RevealPassword(arguments[2], password.Text());
  const platform::LONG locationIndex =
      arguments.size() > 3 && AtoiLikeCrt(arguments[3]) == 1 ? updater::kSecondaryLocation
                                                             : updater::kPrimaryLocation;
  const UpdateTarget target = DecideTarget(path, locationIndex);

  ComPtr<updater::IVFLConfig> config;
  Check(create(updater::CLSID_VFLConfig, nullptr, platform::CLSCTX_ALL, updater::IID_IVFLConfig,
               config.ReceiveVoid()),
        kCreateFailed);
  // Each interface is checked twice: once for a failing result and once for a null pointer despite
  // success.
  CheckReceived(config, kCreateFailed);

  ComPtr<platform::IDispatch> locationObject;
  Check(config->GetAddress(locationIndex, locationObject.Receive()), kAddressFailed);
  CheckReceived(locationObject, kAddressFailed);
  ComPtr<updater::IVFLAddress> address;
  // The location comes back as IDispatch and must be queried for the address interface that the
  // writes below use.
  Check(locationObject->QueryInterface(updater::IID_IVFLAddress, address.ReceiveVoid()),
        kAddressFailed);
  CheckReceived(address, kAddressFailed);

  // With the default source only that flag is set and path and port are not written. User and
  // password are written in both cases.
  if (target.useDefaultSource) {
    Check(address->PutUseDefaultSource(platform::VARIANT_TRUE), kDefaultSourceFailed);
  } else {
    PutText(*address.Get(), &updater::IVFLAddress::PutPath, platform::WideFromAnsi(target.path),
            UniqueBstr::Contents::kPlain, kPathFailed);
    Check(address->PutPort(target.port), kPortFailed);
  }
  PutText(*address.Get(), &updater::IVFLAddress::PutUser, user, UniqueBstr::Contents::kPlain,
          kUserFailed);
  PutText(*address.Get(), &updater::IVFLAddress::PutPassword, password.Text(),
          UniqueBstr::Contents::kSecret, kPasswordFailed);

  UniqueBstr outcome;
  const HRESULT committed = config->Commit(outcome.Receive());
  // S_FALSE is checked before Check. The component's outcome text is then put into the message,
  // converted to the narrow charset.
  if (committed == platform::S_FALSE) {
    Fail(std::string(kCommitFailed) + ": " +
         platform::AnsiFromWide(platform::WideFromBstr(outcome.Get())));
  }
  // A failing result would otherwise pass for success and leave the old location in force.
  Check(committed, kCommitFailed);
}

int Run(const std::vector<std::string>& arguments, std::ostream& out,
        const ComponentFactory& create) {
  // When COM cannot be initialised the answer is 1 and nothing is printed.
  if (platform::Failed(platform::CoInitialize(nullptr))) return 1;
  int exitCode = 0;
  try {
    Update(arguments, create);
    out << kSuccess << '\n';
  } catch (const std::exception& failure) {
    out << failure.what() << '\n';
    exitCode = 1;
  }
  out.flush();
  // This runs after Update has returned, when its COM pointers have gone out of scope. It is
  // reached only after CoInitialize succeeded.
  platform::CoUninitialize();
  return exitCode;
}

}  // namespace retarget
