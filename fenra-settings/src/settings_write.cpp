#include <base/expected/try.h>
#include <base/os/os_error.h>
#include <base/os/unique_fd.h>
#include <fcntl.h>
#include <fenra/settings/settings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <optional>
#include <vector>

#include "settings_file.h"
#include "settings_lock.h"

namespace fenra::settings {
namespace {

namespace fs = std::filesystem;
using fenra::os::os_error_text;

// Numbers temporary files; with the process id it keeps concurrent writers (also in other
// processes) apart.
std::atomic<std::uint64_t> write_count{0};

// "settings.json." for settings.json: what every temporary file's name starts with.
std::string temporary_prefix(const fs::path& path) {
    fs::path prefix = path;
    prefix.replace_extension(".json.");
    return prefix.string();
}

// <prefix><pid>-<n>.part
fs::path temporary_path(const fs::path& path) {
    return temporary_prefix(path) + std::to_string(::getpid()) + "-" +
           std::to_string(write_count.fetch_add(1)) + ".part";
}

bool all_digits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The temporary files of writes that never finished (the writer ended between creating and
// renaming it). Only called under the settings lock, when no write of any process is under
// way, so every one found is left over.
std::vector<fs::path> unfinished_writes(const fs::path& path) {
    const std::string prefix = fs::path(temporary_prefix(path)).filename().string();
    std::vector<fs::path> found;
    std::error_code error;
    for (fs::directory_iterator entry(path.parent_path(), error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string filename = entry->path().filename().string();
        std::string_view name = filename;
        if (!name.starts_with(prefix) || !name.ends_with(".part")) {
            continue;
        }
        name.remove_prefix(prefix.size());
        name.remove_suffix(std::string_view(".part").size());
        const std::size_t dash = name.find('-');
        if (dash != std::string_view::npos && all_digits(name.substr(0, dash)) &&
            all_digits(name.substr(dash + 1))) {
            found.push_back(entry->path());
        }
    }
    return found;
}

// Unlinks every file; the first failure's system error text, the others still tried.
std::expected<void, std::string> remove_all(const std::vector<fs::path>& files) {
    std::expected<void, std::string> result;
    for (const fs::path& file : files) {
        if (::unlink(file.c_str()) != 0 && errno != ENOENT && result) {
            result = std::unexpected(os_error_text(errno));
        }
    }
    return result;
}

std::string utc_stamp() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
    return text;
}

bool only_blanks(std::string_view bytes) {
    return bytes.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// The part of a kept-aside name after ".corrupt-": the UTC time, then "-<n>" for the n-th
// copy kept within the same second. Ordered by time, then by n.
struct KeptAsideName {
    std::string time;
    unsigned long number = 0;
    auto operator<=>(const KeptAsideName&) const = default;
};

std::optional<KeptAsideName> kept_aside_name(std::string_view name, std::string_view prefix) {
    if (!name.starts_with(prefix)) {
        return std::nullopt;
    }
    name.remove_prefix(prefix.size());
    KeptAsideName parsed;
    const std::size_t dash = name.find('-');
    parsed.time = std::string(name.substr(0, dash));
    // As utc_stamp writes it: 8 digits, "T", 6 digits, "Z" ("d" stands for a digit).
    constexpr std::string_view kShape = "ddddddddTddddddZ";
    if (parsed.time.size() != kShape.size()) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < kShape.size(); ++i) {
        const char got = parsed.time[i];
        const bool fits = kShape[i] == 'd' ? (got >= '0' && got <= '9') : got == kShape[i];
        if (!fits) {
            return std::nullopt;
        }
    }
    if (dash != std::string_view::npos) {
        const std::string_view digits = name.substr(dash + 1);
        if (digits.empty() || digits.size() > 9 ||
            digits.find_first_not_of("0123456789") != std::string_view::npos) {
            return std::nullopt;
        }
        parsed.number = std::stoul(std::string(digits));
    }
    return parsed;
}

// Keeps a settings file that is about to be replaced but could not be read as settings,
// as <name>.corrupt-<UTC time> beside it: a hard link to the same bytes where the file
// system allows one, else a copy of the bytes that were read.
std::expected<void, std::string> keep_aside(const fs::path& path,
                                            const detail::Snapshot& snapshot) {
    const std::string base = path.string() + ".corrupt-" + utc_stamp();
    int last_error = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = attempt == 0 ? base : base + "-" + std::to_string(attempt);
        if (::link(path.c_str(), candidate.c_str()) == 0) {
            // It may hold the account token.
            ::chmod(candidate.c_str(), 0600);
            return {};
        }
        last_error = errno;
        if (last_error == EEXIST) {
            continue;
        }
        if (last_error == ENOENT) {
            return {};  // replaced meanwhile by another process
        }
        if (snapshot.state != detail::Snapshot::State::broken) {
            break;
        }
        auto copied = detail::write_new_file(candidate, snapshot.bytes);
        if (copied) {
            return {};
        }
        if (::access(candidate.c_str(), F_OK) == 0) {
            continue;  // lost a race for the name
        }
        return std::unexpected(copied.error());
    }
    return std::unexpected(os_error_text(last_error));
}

void remove_older_copies(const fs::path& path) {
    const std::vector<fs::path> copies = kept_aside_copies(path);
    for (std::size_t i = 0; i + kKeptAsideCopies < copies.size(); ++i) {
        ::unlink(copies[i].c_str());  // best effort: the newest stay either way
    }
}

}  // namespace

std::vector<fs::path> kept_aside_copies(const fs::path& path) {
    const std::string prefix = path.filename().string() + ".corrupt-";
    std::vector<std::pair<KeptAsideName, fs::path>> found;
    std::error_code error;
    for (fs::directory_iterator entry(path.parent_path(), error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (auto parsed = kept_aside_name(name, prefix)) {
            found.emplace_back(std::move(*parsed), entry->path());
        }
    }
    std::ranges::sort(found);
    std::vector<fs::path> copies;
    copies.reserve(found.size());
    for (auto& [name, copy] : found) {
        copies.push_back(std::move(copy));
    }
    return copies;
}

std::expected<void, std::string> remove_kept_aside(const fs::path& path) {
    const auto lock = FENRA_TRY(detail::SettingsLock::take(path));
    const auto copies = remove_all(kept_aside_copies(path));
    const auto unfinished = remove_all(unfinished_writes(path));
    return copies ? unfinished : copies;
}

namespace detail {

std::expected<void, std::string> remove_unfinished_writes(const fs::path& path) {
    const auto lock = FENRA_TRY(SettingsLock::take(path));
    return remove_all(unfinished_writes(path));
}

std::expected<void, std::string> write_new_file(const fs::path& path, std::string_view bytes) {
    // Created 0600 from the start: the bytes may hold the account token, and a wider mode
    // would expose them until the chmod.
    os::UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!file) {
        return std::unexpected(os_error_text(errno));
    }
    const auto fail = [&](std::string message) -> std::expected<void, std::string> {
        file.reset();
        ::unlink(path.c_str());
        return std::unexpected(std::move(message));
    };
    ::fchmod(file.get(), 0600);  // a failure leaves the narrower umask mode; harmless
    while (!bytes.empty()) {
        const ssize_t wrote = ::write(file.get(), bytes.data(), bytes.size());
        if (wrote < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail(os_error_text(errno));
        }
        if (wrote == 0) {
            return fail("failed to write whole buffer");
        }
        bytes.remove_prefix(static_cast<std::size_t>(wrote));
    }
    if (::fsync(file.get()) != 0) {
        return fail(os_error_text(errno));
    }
    if (file.reset() != 0) {
        const int error = errno;
        ::unlink(path.c_str());
        return std::unexpected(os_error_text(error));
    }
    return {};
}

}  // namespace detail

std::expected<void, std::string> update_at(const fs::path& path,
                                           const std::function<void(Map&)>& change) {
    const auto lock = FENRA_TRY(detail::SettingsLock::take(path));
    detail::Snapshot snapshot = detail::read_snapshot(path);
    Map map = std::move(snapshot.map);
    try {
        change(map);
    } catch (const std::exception& error) {
        return std::unexpected(std::string("The settings could not be saved: ") + error.what());
    }
    if (!map.is_object()) {
        return std::unexpected(
            std::string("The settings could not be saved: they are not an object."));
    }
    std::string text;
    try {
        text = map.dump(2);
    } catch (const nlohmann::json::exception&) {
        // The one way writing JSON fails: a string that is not UTF-8.
        return std::unexpected(
            std::string("The settings could not be saved: a text in them is not valid UTF-8."));
    }

    const fs::path temporary = temporary_path(path);
    if (auto written = detail::write_new_file(temporary, text); !written) {
        return written;
    }
    const bool worth_keeping =
        snapshot.state == detail::Snapshot::State::unreadable ||
        (snapshot.state == detail::Snapshot::State::broken && !only_blanks(snapshot.bytes));
    if (worth_keeping) {
        if (auto kept = keep_aside(path, snapshot); !kept) {
            ::unlink(temporary.c_str());
            return kept;
        }
        remove_older_copies(path);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return std::unexpected(os_error_text(error));
    }
    ::chmod(path.c_str(), 0600);
    return {};
}

}  // namespace fenra::settings
