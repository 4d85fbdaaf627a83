// The library's security exceptions: each carries a numeric code and a composed message naming
// the source place, a fixed text, the code and the OpenSSL error queue at the time of the throw.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace QuillonSecurity {

class SecurityException : public std::exception {
 public:
  SecurityException(const char* sourceFile, int line, const char* text, std::int32_t code);
  const char* what() const noexcept override { return message.c_str(); }
  std::int32_t Code() const noexcept { return code; }

 private:
  std::int32_t code;
  std::string message;
};

#define QUILLON_SECURITY_EXCEPTION(Name, code, text)                                   \
  class Name : public SecurityException {                                              \
   public:                                                                             \
    static constexpr std::int32_t kCode = code;                                        \
    Name(const char* sourceFile, int line) : SecurityException(sourceFile, line, text, code) {} \
  };

QUILLON_SECURITY_EXCEPTION(InsufficientMemory, 500, "Dynamic memory allocation failed.")
QUILLON_SECURITY_EXCEPTION(NoInputData, 510, "No input data.")
QUILLON_SECURITY_EXCEPTION(Win32GetCryptographicContext, 519, "Creating Win32 cryptographic context failed.")
QUILLON_SECURITY_EXCEPTION(RandomSeedGeneration, 520, "Random seed generation failed.")
QUILLON_SECURITY_EXCEPTION(PRNGInitialisation, 521, "PRNG initialisation failed, probably mo enough random seed.")
QUILLON_SECURITY_EXCEPTION(UnproperInputData, 522, "Unproper input data.")
QUILLON_SECURITY_EXCEPTION(InternalInconsistency, 524, "Internal system inconsistency.")
QUILLON_SECURITY_EXCEPTION(PRNGUninitialised, 525, "OpenSSL PRNG is not initialised.")

#undef QUILLON_SECURITY_EXCEPTION

// Names the file without its folders, so messages do not carry the build machine's paths.
constexpr const char* SourceFileName(const char* path) {
  const char* name = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '/' || *p == '\\') name = p + 1;
  }
  return name;
}

}  // namespace QuillonSecurity

// Throws one of the security exceptions with the place of the throw.
#define THROW_SECURITY(Name) \
  throw ::QuillonSecurity::Name(::QuillonSecurity::SourceFileName(__FILE__), __LINE__)
