// Prints the obfuscated text of one password read from standard input, for the -opwd option,
// so that administrators never have to write the password itself into a script.
#include <clocale>
#include <cstdio>
#include <exception>
#include <string>

#include "obfuscation/obscurity/obfuscation.h"
#include "platform/console.h"
#include "platform/secure_memory.h"
#include "platform/text_encoding.h"

namespace {

// Also the source of the manual page's synopsis and description.
const char kUsage[] =
    "Usage: trevalin-obfuscate < password\n"
    "Reads one password from standard input (not echoed on a terminal) and prints its\n"
    "obfuscated text, which trevalin -cli -opwd <text> accepts, so that no script has to hold\n"
    "the password itself.\n"
    "\n"
    "Options:\n"
    "  --help       this summary\n"
    "  --version    the version\n";

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  platform::UseUtf8InPlainLocale();
  if (argc == 2 && std::string(argv[1]) == "--help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 2 && std::string(argv[1]) == "--version") {
    std::printf("trevalin-obfuscate %s\n", TREVALIN_VERSION);
    return 0;
  }
  if (argc != 1) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::string line;
  platform::ReadSecretLine(line);
  std::wstring password;
  try {
    password = platform::WideFromAnsi(line);
  } catch (const platform::TextConversionError& error) {
    // A password read differently from what was typed would never match: no text at all.
    platform::SecureClear(line);
    std::fprintf(stderr, "trevalin-obfuscate: the password cannot be read: %s\n", error.what());
    return 1;
  }
  platform::SecureClear(line);
  if (password.empty()) {
    std::fputs("trevalin-obfuscate: no password given on standard input\n", stderr);
    return 1;
  }
  try {
    std::string obfuscated;
    Obscurity::Obfuscation().Obscure(password, obfuscated);
    platform::SecureClear(password);
    std::printf("%s\n", obfuscated.c_str());
    return 0;
  } catch (const std::exception& error) {
    platform::SecureClear(password);
    std::fprintf(stderr, "trevalin-obfuscate: %s\n", error.what());
    return 1;
  }
}
