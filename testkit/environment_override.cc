/*
 * Sets or unsets one variable with setenv and unsetenv. The constructor remembers the former value
 * so the destructor can restore it, or unset the variable when it was absent before.
 */
#include "testkit/environment_override.h"

#include <stdlib.h>

namespace testkit {

namespace {

void Apply(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    setenv(name.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name.c_str());
  }
}

}  // namespace

EnvironmentOverride::EnvironmentOverride(const char* name, const std::optional<std::string>& value)
    : name_(name) {
  // The old value is copied at once, because the pointer from getenv may be invalidated by the
  // following setenv.
  if (const char* old = getenv(name)) previous_ = old;
  Apply(name_, value);
}

EnvironmentOverride::~EnvironmentOverride() { Apply(name_, previous_); }

}  // namespace testkit
