// Overwrites memory that held secrets in a way the optimiser cannot drop as a dead store.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

void SecureFill(void* data, std::size_t size, unsigned char value);
inline void SecureZero(void* data, std::size_t size) { SecureFill(data, size, 0); }

// Zeroes a string's characters (its whole capacity) and empties it.
template <typename Char>
void SecureClear(std::basic_string<Char>& text) {
  text.resize(text.capacity());
  SecureZero(text.data(), text.size() * sizeof(Char));
  text.clear();
}

}  // namespace platform
