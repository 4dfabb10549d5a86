#pragma once

#include <optional>
#include <string>

namespace fenra::platform::caption::kwin_layout {

// The layout that the user's kwinrc gives ($XDG_CONFIG_HOME, else $HOME/.config), or
// nothing when HOME is unset, the file cannot be read whole as UTF-8, or it sets no buttons.
std::optional<std::string> from_user_config();

}  // namespace fenra::platform::caption::kwin_layout
