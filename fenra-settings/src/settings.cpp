/*
 * Finds an application's settings file, reads it as a JSON object and changes single keys in it.
 * Reads end in read_snapshot, which sorts what it meets into states; read_at, read and get keep
 * only the map, so a missing, unreadable or broken file looks like empty settings. Changes pass
 * from set through set_at to update_at as a function that edits the map, and update_at uses the
 * same snapshot to decide whether the old file must be kept aside.
 */
#include <base/expected/try.h>
#include <base/json/parse.h>
#include <base/os/os_error.h>
#include <base/os/unique_fd.h>
#include <fcntl.h>
#include <fenra/settings/settings.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "settings_file.h"

namespace fenra::settings {
namespace {

namespace fs = std::filesystem;

// $HOME when set and not empty, else the user database's home directory.
std::optional<fs::path> home_directory(const os::EnvLookup& env) {
    if (auto home = env("HOME"); home && !home->empty()) {
        return fs::path(*home);
    }
    passwd entry{};
    passwd* found = nullptr;
    std::array<char, 4096> strings{};
    // getpwuid_r also returns 0 when the user has no entry, leaving found null, so both are
    // checked. pw_dir points into strings, so the path must be copied out before returning.
    if (::getpwuid_r(::getuid(), &entry, strings.data(), strings.size(), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] != '\0') {
        return fs::path(found->pw_dir);
    }
    return std::nullopt;
}

std::expected<fs::path, std::string> config_home(const os::EnvLookup& env) {
    // A relative XDG_CONFIG_HOME is invalid by the base-directory rules and is ignored.
    if (auto xdg = env("XDG_CONFIG_HOME"); xdg && !xdg->empty() && xdg->front() == '/') {
        return fs::path(*xdg);
    }
    if (auto home = home_directory(env)) {
        return *home / ".config";
    }
    return std::unexpected(
        std::string("Failed to resolve app config dir: the home directory is not known."));
}

}  // namespace

// Creates the directory even when the caller only wants to read. With XDG_CONFIG_HOME=/x and the
// id demo, the result is /x/demo/settings.json.
std::expected<fs::path, std::string> settings_path(const App& app) {
    const fs::path directory = FENRA_TRY(config_home(app.env)) / app.id;
    std::error_code error;
    fs::create_directories(directory, error);  // mode 0777 before the umask
    if (error) {
        return std::unexpected("Failed to create app config dir: " +
                               fenra::os::os_error_text(error.value()));
    }
    return directory / "settings.json";
}

std::optional<Map> parse_settings(std::string_view text) {
    // The JSON reader refuses bytes that are not UTF-8, so no separate check is needed.
    auto value = fenra::json::parse(text);
    if (!value || !value->is_object()) {
        return std::nullopt;
    }
    return std::move(*value);
}

Map read_at(const fs::path& path) {
    return detail::read_snapshot(path).map;
}

Map read(const App& app) {
    auto path = settings_path(app);
    return path ? read_at(*path) : Map::object();
}

// Null means the key is absent, holds null, or the settings could not be read; callers cannot tell
// these apart.
nlohmann::json get(const App& app, std::string_view key) {
    const Map map = read(app);
    const auto found = map.find(key);
    return found != map.end() ? *found : nlohmann::json(nullptr);
}

std::expected<void, std::string> set(const App& app, std::string_view key, nlohmann::json value) {
    return with_path(app,
                     [&](const fs::path& path) { return set_at(path, key, std::move(value)); });
}

std::expected<void, std::string> set_at(const fs::path& path, std::string_view key,
                                        nlohmann::json value) {
    // The value is moved into the map, so this function is good for one run only.
    return update_at(path, [&](Map& map) {
        if (value.is_null()) {
            map.erase(std::string(key));
        } else {
            map[std::string(key)] = std::move(value);
        }
    });
}

namespace detail {

Snapshot read_snapshot(const fs::path& path) {
    Snapshot snapshot;
    // O_NONBLOCK: a FIFO at the path must not hang the read; regular files ignore it.
    os::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!file) {
        // No file, or a parent that is not a directory, stays missing. Other errors mean a file
        // may exist, and update_at keeps an unreadable one aside before replacing it.
        if (errno != ENOENT && errno != ENOTDIR) {
            snapshot.state = Snapshot::State::unreadable;
        }
        return snapshot;
    }
    struct stat info{};
    // Opening a directory read-only succeeds, so the type is checked on the open descriptor before
    // reading.
    if (::fstat(file.get(), &info) == 0 && !S_ISREG(info.st_mode)) {
        snapshot.state = Snapshot::State::not_a_file;
        return snapshot;
    }
    std::string bytes;
    std::array<char, 65536> chunk;
    while (true) {
        const ssize_t got = ::read(file.get(), chunk.data(), chunk.size());
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            snapshot.state = Snapshot::State::unreadable;
            return snapshot;
        }
        if (got == 0) {
            break;
        }
        bytes.append(chunk.data(), static_cast<std::size_t>(got));
    }
    if (auto map = parse_settings(bytes)) {
        snapshot.state = Snapshot::State::settings;
        snapshot.map = std::move(*map);
    } else {
        snapshot.state = Snapshot::State::broken;
        // Kept so that keep_aside can write a copy where no hard link can be made.
        snapshot.bytes = std::move(bytes);
    }
    return snapshot;
}

}  // namespace detail
}  // namespace fenra::settings
