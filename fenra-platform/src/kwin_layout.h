#pragma once

#include <base/os/environment.h>

#include <optional>
#include <string>

namespace fenra::platform::caption::kwin_layout {

// The layout that the user's kwinrc gives ($XDG_CONFIG_HOME, else $HOME/.config, as `env`
// has them), or nothing when HOME is unset, the file cannot be read whole as UTF-8, or it
// sets no buttons.
std::optional<std::string> from_user_config(const os::EnvLookup& env);

}  // namespace fenra::platform::caption::kwin_layout
