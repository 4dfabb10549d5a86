/*
 * Looks a variable up with getenv through a NUL-terminated copy, and copies the value out.
 */
#include <base/os/environment.h>

#include <cstdlib>

namespace fenra::os {

std::optional<std::string> process_env(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

}  // namespace fenra::os
