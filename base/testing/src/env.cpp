/*
 * Swaps environment variables for a scope and builds map-backed lookups that leave the process
 * environment alone. Overrides of the same name have to end in reverse order, as nested scopes do,
 * because each one restores the value it found.
 */
#include <base/testing/env.h>

#include <cstdlib>
#include <utility>

namespace base::testing {

EnvOverride::EnvOverride(std::string name, const char* value) : name_(std::move(name)) {
    // Copied into a string at once, as the pointer from `getenv` may not survive the change below.
    if (const char* old = std::getenv(name_.c_str())) {
        old_ = old;
    }
    if (value != nullptr) {
        ::setenv(name_.c_str(), value, 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

EnvOverride::EnvOverride(std::string name, const std::optional<std::string>& value)
    : EnvOverride(std::move(name), value ? value->c_str() : nullptr) {}

EnvOverride::~EnvOverride() {
    if (old_) {
        ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

fenra::os::EnvLookup env_of(std::map<std::string, std::optional<std::string>> variables) {
    // The lookup owns the map, so it stays usable after the caller's variables are gone.
    return [variables = std::move(variables)](std::string_view name) {
        const auto found = variables.find(std::string(name));
        return found == variables.end() ? std::nullopt : found->second;
    };
}

}  // namespace base::testing
