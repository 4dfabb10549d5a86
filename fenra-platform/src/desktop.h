#pragma once

#include <base/os/environment.h>

#include <string>
#include <string_view>

// What XDG_CURRENT_DESKTOP says about the session. Only that variable is consulted: it is a
// colon-separated list, and each test looks at every component on its own.
namespace fenra::platform::desktop {

// XDG_CURRENT_DESKTOP as `env` has it, or the empty string when it is unset or not valid
// UTF-8.
std::string current(const os::EnvLookup& env);

// Some component is exactly "kde", ignoring ASCII case.
bool is_kde(std::string_view desktop);

// Some component contains "fenra", ignoring ASCII case: the suite's own desktop.
bool is_own(std::string_view desktop);

}  // namespace fenra::platform::desktop
