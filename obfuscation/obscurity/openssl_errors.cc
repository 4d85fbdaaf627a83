/*
 * Turns each pending OpenSSL error into one bracketed entry and pops it from the thread's queue,
 * so the text shows the errors present when the call began.
 */
#include "obfuscation/obscurity/openssl_errors.h"

#include <openssl/crypto.h>
#include <openssl/err.h>

namespace Obscurity {

std::string FormatOpenSslErrors() {
  // Loads the error strings so that ERR_error_string_n gives readable text rather than bare codes.
  OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
  std::string text;
  const char* file = nullptr;
  int line = 0;
  const char* data = nullptr;
  int flags = 0;
  unsigned long code;
  while ((code = ERR_get_error_all(&file, &line, nullptr, &data, &flags)) != 0) {
    char entry[512];
    ERR_error_string_n(code, entry, sizeof entry);
    text += "[";
    text += entry;
    text += ":at=";
    text += file ? file : "";
    text += ":" + std::to_string(line) + ":data=";
    text += data ? data : "";
    text += ":flags=" + std::to_string(flags) + "]";
  }
  return text;
}

}  // namespace Obscurity
