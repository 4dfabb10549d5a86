#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace fenra::os {

// Reads one environment variable: the value, or nothing when it is not set. Code that reads
// the environment takes one of these, so that tests can hand it an environment of their own.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The process environment as an EnvLookup.
std::optional<std::string> process_env(std::string_view name);

}  // namespace fenra::os
