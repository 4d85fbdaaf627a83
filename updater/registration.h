// Registration of the CVFLConfig component in the class registry folder, so that callers can
// create it by its class id: the work of the register_vfl_config program.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace updater {

// Arguments: the component library's path, or "--unregister". Reports on out or err and answers
// the exit code (0 done, 1 failed, 2 usage).
int RunRegistration(const std::vector<std::string>& arguments, std::ostream& out,
                    std::ostream& err);

}  // namespace updater
