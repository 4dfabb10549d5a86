#pragma once

// The settings the page may see and change. The account token and the account site's
// override are native-only (the site may be read, never written).

#include <fenra/settings/settings.h>

#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace fenra::settings {

inline constexpr std::string_view kNotForWindow = "That setting is not available to the window.";

// Keys are compared as exact, case-sensitive bytes.
bool window_may_read(std::string_view key);
bool window_may_write(std::string_view key);

// get() for an allowed key, otherwise kNotForWindow. Backs the page command get_setting.
std::expected<nlohmann::json, std::string> window_get(const App& app, std::string_view key);

// set() for an allowed key, otherwise kNotForWindow. Backs the page command set_setting.
std::expected<void, std::string> window_set(const App& app, std::string_view key,
                                            nlohmann::json value);

}  // namespace fenra::settings
