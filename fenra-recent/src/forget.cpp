#include <base/os/os_error.h>
#include <base/os/unique_fd.h>
#include <fcntl.h>
#include <fenra/recent/line.h>
#include <fenra/recent/recent.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace fenra::recent {
namespace {

namespace fs = std::filesystem;

using os::os_error_text;

std::expected<void, std::string> append_line(const fs::path& file, std::string line) {
    constexpr int kFlags = O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY;
    os::UniqueFd fd(::open(file.c_str(), O_RDWR | kFlags, 0666));
    const bool readable = fd.get() >= 0;
    if (!readable && errno == EACCES) {
        // A log the person may append to but not read still takes the line.
        fd.reset(::open(file.c_str(), O_WRONLY | kFlags, 0666));
    }
    if (fd.get() < 0) {
        return std::unexpected(os_error_text(errno));
    }
    // A line cut short by a crash would swallow ours; start on a line of our own. Unable to
    // look at the last byte, start one anyway: readers skip an empty line.
    const off_t size = ::lseek(fd.get(), 0, SEEK_END);
    char last = '\n';
    if (size > 0 && (!readable || (::pread(fd.get(), &last, 1, size - 1) == 1 && last != '\n'))) {
        line.insert(line.begin(), '\n');
    }
    // One write of the whole line, so that it lands at the end in one piece.
    std::size_t written = 0;
    while (written < line.size()) {
        const ssize_t result = ::write(fd.get(), line.data() + written, line.size() - written);
        if (result < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(os_error_text(errno));
        }
        written += static_cast<std::size_t>(result);
    }
    return {};
}

}  // namespace

std::expected<void, std::string> forget_in(const std::optional<fs::path>& root,
                                           std::string_view document_path, rfc3339::Instant now) {
    if (!root) {
        return std::unexpected("FenraOffice has no state directory for recent files");
    }
    const std::string time = rfc3339::format_utc_seconds(now);
    if (!rfc3339::parse(time)) {
        return std::unexpected("FenraOffice refused an invalid forget time");
    }
    const fs::path target = *root / "recent" / kForgetLogName;
    const std::string canonical = canonical_string(fs::path(document_path));
    const fs::path parent = target.parent_path();
    if (parent.empty()) {
        return std::unexpected("the recent-file path has no parent");
    }
    std::error_code error;
    fs::create_directories(parent, error);
    if (error) {
        return std::unexpected(os_error_text(error.value()));
    }
    return append_line(target, forget_line(ForgetEntry{canonical, time}));
}

std::expected<void, std::string> forget(std::string_view document_path) {
    return forget_in(state_root(), document_path, rfc3339::now());
}

}  // namespace fenra::recent
