#include "settings_lock.h"

#include <base/os/os_error.h>
#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

namespace fenra::settings::detail {
namespace {

// The threads of this process queue here rather than each in the kernel.
std::mutex& writing() {
    static std::mutex lock;
    return lock;
}

}  // namespace

std::expected<SettingsLock, std::string> SettingsLock::take(const std::filesystem::path& path) {
    std::unique_lock in_process(writing());
    const std::string name = path.string() + ".lock";
    // Read-only is enough for flock, so a lock file that lost its write permission still
    // works; 0600 like every file beside the settings.
    os::UniqueFd lock_file(::open(name.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600));
    if (!lock_file) {
        return std::unexpected(os::os_error_text(errno));
    }
    while (::flock(lock_file.get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            return std::unexpected(os::os_error_text(errno));
        }
    }
    return SettingsLock(std::move(in_process), std::move(lock_file));
}

}  // namespace fenra::settings::detail
