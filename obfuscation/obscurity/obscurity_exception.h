// The library's ordinary failure: a runtime error that carries only its message.
#pragma once

#include <stdexcept>
#include <string>

namespace Obscurity {

class ObscurityException : public std::runtime_error {
 public:
  explicit ObscurityException(const char* message) : std::runtime_error(message) {}
  explicit ObscurityException(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace Obscurity
