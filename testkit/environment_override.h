// Test helper: sets or unsets one environment variable for the helper's lifetime and then
// restores what was there before.
#pragma once

#include <optional>
#include <string>

namespace testkit {

class EnvironmentOverride {
 public:
  // std::nullopt unsets the variable.
  EnvironmentOverride(const char* name, const std::optional<std::string>& value);
  ~EnvironmentOverride();
  EnvironmentOverride(const EnvironmentOverride&) = delete;
  EnvironmentOverride& operator=(const EnvironmentOverride&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

}  // namespace testkit
