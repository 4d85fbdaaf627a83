// retarget: points the installed updater at one update location.
// Usage: retarget path [user] [password] [0|1]
#include <clocale>
#include <iostream>
#include <string>
#include <vector>

#include "platform/text_encoding.h"
#include "retarget/retarget.h"

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");  // narrow arguments and texts use the locale's charset
  platform::UseUtf8InPlainLocale();
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  return retarget::Run(arguments, std::cout);
}
