#pragma once

#include <base/os/environment.h>

#include <map>
#include <optional>
#include <string>

namespace base::testing {

// Sets an environment variable, or unsets it, for the life of the object and then puts back
// what was there before (unset included).
class EnvOverride {
  public:
    // A null `value` unsets the variable.
    EnvOverride(std::string name, const char* value);
    // Nothing (nullopt) unsets the variable.
    EnvOverride(std::string name, const std::optional<std::string>& value);
    ~EnvOverride();
    EnvOverride(const EnvOverride&) = delete;
    EnvOverride& operator=(const EnvOverride&) = delete;

  private:
    std::string name_;
    std::optional<std::string> old_;
};

// An environment of the test's own, for code that reads the environment through a lookup: a
// name the map does not hold, or holds as nothing, is unset.
fenra::os::EnvLookup env_of(std::map<std::string, std::optional<std::string>> variables);

}  // namespace base::testing
