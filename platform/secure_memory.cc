/*
 * Writes each byte through a volatile pointer, so the compiler must keep every store.
 */
#include "platform/secure_memory.h"

namespace platform {

void SecureFill(void* data, std::size_t size, unsigned char value) {
  volatile unsigned char* cursor = static_cast<volatile unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) cursor[i] = value;
}

}  // namespace platform
