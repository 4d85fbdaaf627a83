// The option splitter and parser: any text is split and applied without a crash; the only
// error is the documented std::runtime_error, and no option that looks like a password option
// is ever passed on to the setup program.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/command_line_parser.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::UseUtf8Locale();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> tokens;
  cli::SplitArguments(text, tokens);
  for (const std::string& token : tokens) {
    if (token.find('"') != std::string::npos && token.find_first_of(" \t") == std::string::npos &&
        text.find(token) == std::string::npos) {
      fuzz::Finding("a token that is not a part of the text");
    }
  }
  core::PackageSettings settings;
  try {
    cli::ProcessArguments(text, settings, fuzz::QuietLog());
  } catch (const std::runtime_error&) {
    return 0;
  }
  for (const auto& [option, value] : settings.extraSetupOptions) {
    if (option.find(L"pwd") != std::wstring::npos || option.find(L"passw") != std::wstring::npos) {
      fuzz::Finding("a password option passed on to the setup program");
    }
  }
  return 0;
}
