#pragma once

#include <fenra/settings/settings.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace fenra::settings::detail {

// What reading the settings file found.
struct Snapshot {
    enum class State {
        missing,     // no file
        settings,    // a settings object
        broken,      // a file whose bytes are not a settings object (`bytes` holds them)
        unreadable,  // a file that could not be read (`bytes` is empty)
        not_a_file,  // something else (a directory, …) stands at the path
    };
    State state = State::missing;
    Map map = Map::object();
    std::string bytes;
};

Snapshot read_snapshot(const std::filesystem::path& path);

// Creates `path` exclusively with mode 0600, writes `bytes`, flushes them to the device and
// closes it. On failure the file is removed and the system's error text returned.
std::expected<void, std::string> write_new_file(const std::filesystem::path& path,
                                                std::string_view bytes);

// Removes the temporary files that writes which never finished left beside `path` (they may
// hold the account token), under the settings lock; the first failure's system error text.
std::expected<void, std::string> remove_unfinished_writes(const std::filesystem::path& path);

}  // namespace fenra::settings::detail
