/*
 * Checks a settings key against a fixed list and the "ui." pattern before a call for a window goes
 * on to get or set. A refused key answers kNotForWindow, and the settings are not touched. The
 * read rule is built on the write rule, so a key added for writing becomes readable too.
 */
#include <fenra/settings/window_keys.h>

#include <algorithm>
#include <array>
#include <span>

namespace fenra::settings {
namespace {

// "ui." followed by 1 to 64 ASCII letters, digits, ".", "-" or "_": free-form page keys.
bool is_page_key(std::string_view key) {
    constexpr std::string_view kPrefix = "ui.";
    if (!key.starts_with(kPrefix)) {
        return false;
    }
    // "ui." alone leaves an empty rest and is refused. The limit counts bytes after the prefix, so
    // the longest key is 67 bytes.
    const std::string_view rest = key.substr(kPrefix.size());
    return !rest.empty() && rest.size() <= 64 && std::ranges::all_of(rest, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '.' || c == '-' || c == '_';
    });
}

// A count larger than the list would leave empty names at its end, and the empty key would then
// pass is_named.
constexpr std::array<std::string_view, 6> kPageWritable = {
    "accountState", "accountCache", "accountName", "titlebar", "uiTheme", "viewPrefs"};

bool is_named(std::string_view key, std::span<const std::string_view> names) {
    return std::ranges::find(names, key) != names.end();
}

}  // namespace

bool window_may_write(std::string_view key) {
    return is_named(key, kPageWritable) || is_page_key(key);
}

bool window_may_read(std::string_view key) {
    // The site override is shown to the page, but only a person editing the file sets it.
    return key == "accountSite" || window_may_write(key);
}

std::expected<nlohmann::json, std::string> window_get(const App& app, std::string_view key) {
    if (!window_may_read(key)) {
        return std::unexpected(std::string(kNotForWindow));
    }
    return get(app, key);
}

std::expected<void, std::string> window_set(const App& app, std::string_view key,
                                            nlohmann::json value) {
    if (!window_may_write(key)) {
        return std::unexpected(std::string(kNotForWindow));
    }
    return set(app, key, std::move(value));
}

}  // namespace fenra::settings
