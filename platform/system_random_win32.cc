// The system generator on the target is CryptoAPI's, through a verify-only context of the full
// RSA provider, which needs no key container.
#include "platform/system_random.h"

#include <windows.h>
#include <wincrypt.h>

#include <algorithm>

namespace platform {

bool FillFromSystemRandom(unsigned char* buffer, std::size_t size) {
  HCRYPTPROV provider = 0;
  if (!CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)) {
    return false;
  }
  bool filled = true;
  for (std::size_t done = 0; filled && done < size;) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 20));
    filled = CryptGenRandom(provider, chunk, buffer + done) != FALSE;
    done += chunk;
  }
  CryptReleaseContext(provider, 0);
  return filled;
}

}  // namespace platform
