// Overwrites memory that held secrets in a way the optimiser cannot drop as a dead store.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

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

// Wipes every string of a list (a program's arguments, tokens that may carry a password) when
// it goes out of scope, however the scope is left.
class WipedStrings {
 public:
  explicit WipedStrings(std::vector<std::string>& strings) : strings_(strings) {}
  ~WipedStrings() {
    for (std::string& text : strings_) SecureClear(text);
  }
  WipedStrings(const WipedStrings&) = delete;
  WipedStrings& operator=(const WipedStrings&) = delete;

 private:
  std::vector<std::string>& strings_;
};

}  // namespace platform
