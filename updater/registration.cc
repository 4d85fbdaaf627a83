/*
 * Checks for exactly one non-empty argument, then adds or removes the CVFLConfig in-process server
 * entry through the platform layer. On success it prints where the entry sits: the registry folder
 * joined with the text of the class id. Exit codes are 2 for bad usage, 1 for a missing library or
 * a failed platform call, and 0 otherwise.
 */
#include "updater/registration.h"

#include <boost/filesystem/operations.hpp>

#include "platform/com.h"
#include "updater/vfl_config.h"

namespace updater {

int RunRegistration(const std::vector<std::string>& arguments, std::ostream& out,
                    std::ostream& err) {
  if (arguments.size() != 1 || arguments[0].empty()) {
    err << "Usage: register_vfl_config library-path | --unregister\n";
    return 2;
  }
  // Used only in the success messages.
  const std::string entry =
      platform::ComRegistryFolder() + "/" + platform::StringFromGuid(CLSID_VFLConfig);
  std::string error;
  // This is tested before the file check, so unregistering needs no library path.
  if (arguments[0] == "--unregister") {
    if (!platform::UnregisterInprocServer(CLSID_VFLConfig, error)) {
      err << error << "\n";
      return 1;
    }
    out << "CVFLConfig unregistered (" << entry << ").\n";
    return 0;
  }
  const std::string& library = arguments[0];
  boost::system::error_code code;
  if (!boost::filesystem::is_regular_file(library, code)) {
    err << "The component library \"" << library << "\" does not exist.\n";
    return 1;
  }
  if (!platform::RegisterInprocServer(CLSID_VFLConfig, library, error)) {
    err << error << "\n";
    return 1;
  }
  out << "CVFLConfig registered (" << entry << ").\n";
  return 0;
}

}  // namespace updater
