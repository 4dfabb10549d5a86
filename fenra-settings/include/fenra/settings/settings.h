#pragma once

// The per-user settings file: settings.json in the application's configuration directory,
// one JSON object whose members are kept in byte order of their names.
//
// Functions whose names end in _at take the settings file's path, so they can run on any
// thread; the others take an App and resolve the path themselves. Nothing here keeps a
// cache: every read goes to the file, every write re-reads, changes and replaces it.

#include <base/expected/try.h>
#include <base/os/environment.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fenra::settings {

// The settings as a map of key to value: always a JSON object (its members are sorted).
using Map = nlohmann::json;

// What the settings functions need to know about the application.
struct App {
    // The reverse-domain application identifier; names the configuration directory.
    std::string id;
    // Where XDG_CONFIG_HOME and HOME come from.
    os::EnvLookup env = os::process_env;
};

// $XDG_CONFIG_HOME (when absolute) or ~/.config, joined with the application identifier,
// joined with settings.json. Creates the directory (and its parents) on every call.
// Fails with "Failed to resolve app config dir: …" or "Failed to create app config dir: …".
std::expected<std::filesystem::path, std::string> settings_path(const App& app);

// Runs `at` (an _at function, or anything that takes the settings file's path) on the
// settings file of `app`: what it answers, or settings_path's message when there is no path.
template <typename At>
auto with_path(const App& app, At&& at) -> decltype(at(std::filesystem::path())) {
    return std::forward<At>(at)(FENRA_TRY(settings_path(app)));
}

// The settings held in `text`, or nullopt when it is not UTF-8 JSON with an object at the
// top level. Takes any bytes.
std::optional<Map> parse_settings(std::string_view text);

// The file's settings; an empty map when the file is missing, unreadable or broken.
Map read_at(const std::filesystem::path& path);

// read_at(settings_path(app)); an empty map when the path cannot be resolved.
Map read(const App& app);

// A copy of one value, or null when the key is absent. Never fails.
nlohmann::json get(const App& app, std::string_view key);

// Stores `value` under `key`; null removes the key.
std::expected<void, std::string> set(const App& app, std::string_view key, nlohmann::json value);
std::expected<void, std::string> set_at(const std::filesystem::path& path, std::string_view key,
                                        nlohmann::json value);

// The one read-modify-write of the file. Under the settings lock, which holds against the
// other threads of this process and against other processes (a flock on <name>.lock beside
// the file; other copies of the program under the same home take it too): reads the current
// settings (missing or broken file: empty map), applies `change`, and replaces the file
// atomically with the result (temporary file beside it, flushed, renamed, mode 0600). A lock
// that cannot be had fails the call with the system's error text; nothing is written.
//
// A file that exists but holds something other than a settings object is not thrown away:
// before it is replaced, its bytes are kept beside it as <name>.corrupt-<UTC time>. Only the
// newest kKeptAsideCopies such copies are kept; older ones are removed.
//
// On failure the file is untouched, no temporary file is left, and the message is the
// system's error text ("Permission denied (os error 13)").
std::expected<void, std::string> update_at(const std::filesystem::path& path,
                                           const std::function<void(Map&)>& change);

inline constexpr std::size_t kKeptAsideCopies = 3;

// The copies update_at kept aside beside `path`, oldest first.
std::vector<std::filesystem::path> kept_aside_copies(const std::filesystem::path& path);

// Removes every kept-aside copy, and every temporary file a write that never finished left
// beside the file (<stem>.json.<pid>-<n>.part): they may hold the account token, and forgetting
// the account must leave it in no file. Under the settings lock, so no write under way in
// another process loses its temporary file. The first failure's system error text; the others
// are still tried.
std::expected<void, std::string> remove_kept_aside(const std::filesystem::path& path);

}  // namespace fenra::settings
