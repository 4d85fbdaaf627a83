// register_vfl_config: enters the CVFLConfig component into the class registry folder.
#include <iostream>
#include <string>
#include <vector>

#include "updater/registration.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  return updater::RunRegistration(arguments, std::cout, std::cerr);
}
