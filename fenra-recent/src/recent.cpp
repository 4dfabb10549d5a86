#include <base/path_probe/path_probe.h>
#include <base/text/utf8.h>
#include <fenra/recent/recent.h>
#include <fenra/recent/recent_logs.h>

#include <cstdlib>

#include "line_reader.h"
#include "shared_logs.h"

namespace fenra::recent {
namespace {

namespace fs = std::filesystem;

// Reads a whole file line by line; nothing when it cannot be opened as a regular file.
template <class OnLine>
void for_each_line(detail::LineReader& reader, const fs::path& file, OnLine&& on_line) {
    const auto opened = detail::ReadOnlyFile::open(file);
    if (!opened) {
        return;
    }
    reader.read(opened->fd(), 0, on_line, on_line);
}

}  // namespace

std::optional<fs::path> state_root(const os::EnvLookup& env) {
    if (const auto state_home = env("XDG_STATE_HOME")) {
        return fs::path(*state_home) / "fenraoffice";
    }
    if (const auto home = env("HOME")) {
        return fs::path(*home) / ".local/state" / "fenraoffice";
    }
    return std::nullopt;
}

std::optional<fs::path> state_root() {
    return state_root(os::process_env);
}

std::vector<std::string> lines(const fs::path& file) {
    std::vector<std::string> result;
    detail::LineReader reader;
    for_each_line(reader, file,
                  [&](std::string_view line, std::uint64_t) { result.emplace_back(line); });
    return result;
}

std::string canonical_string(const fs::path& path) {
    // A path that names nothing, holds a NUL or lies on a share that is not answering is taken
    // as it is written.
    const auto resolved = path_probe::canonical(path.native());
    return text::replace_ill_formed_bytes(resolved ? *resolved : path.native());
}

std::vector<RecentEntry> read_in(const fs::path& root, std::span<const AppFiles> apps) {
    return RecentLogs(apps).read_in(root);
}

std::vector<RecentEntry> read(std::span<const AppFiles> apps) {
    const auto root = state_root();
    if (!root) {
        return {};
    }
    return detail::with_shared_logs(apps, [&](RecentLogs& logs) { return logs.read_in(*root); });
}

}  // namespace fenra::recent
