/*
 * Composes the whole message once, at construction, and drains the OpenSSL error queue into it;
 * what() then returns that stored text.
 */
#include "obfuscation/obscurity/security_exception.h"

#include "obfuscation/obscurity/openssl_errors.h"

namespace QuillonSecurity {

SecurityException::SecurityException(const char* sourceFile, int line, const char* text,
                                     std::int32_t code)
    : code(code) {
  message = std::string(sourceFile) + ":" + std::to_string(line) + ":" + text + ":" +
            std::to_string(code) + ":OpenSSLError=" + Obscurity::FormatOpenSslErrors();
}

}  // namespace QuillonSecurity
