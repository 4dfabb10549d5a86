#include "mount_table.h"

#include <fcntl.h>
#include <gio/gunixmounts.h>
#include <poll.h>

#include <filesystem>

namespace fenra::path_probe::detail {
namespace {

// True when `path` is `point` or lies below it; both are absolute and lexically normal.
bool lies_under(std::string_view path, std::string_view point) {
    if (point == "/") {
        return true;
    }
    return path.starts_with(point) && (path.size() == point.size() || path[point.size()] == '/');
}

}  // namespace

MountTable& MountTable::shared() {
    static MountTable table;
    return table;
}

MountTable::MountTable() : changes_(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC)) {}

void MountTable::read_if_changed() {
    if (read_ && changes_) {
        pollfd change{.fd = changes_.get(), .events = POLLPRI, .revents = 0};
        if (::poll(&change, 1, 0) <= 0 || (change.revents & (POLLPRI | POLLERR)) == 0) {
            return;
        }
    }
    read_ = true;
    mounts_.clear();
    // Read from the kernel's table by libmount: no mounted file system is touched.
    g_autolist(GUnixMountEntry) entries = g_unix_mounts_get(nullptr);
    for (const GList* entry = entries; entry != nullptr; entry = entry->next) {
        auto* mount = static_cast<GUnixMountEntry*>(entry->data);
        mounts_.push_back(
            Mount{g_unix_mount_get_mount_path(mount), g_unix_mount_get_fs_type(mount)});
    }
}

Mount MountTable::mount_of(std::string_view path) {
    namespace fs = std::filesystem;
    std::error_code error;
    const std::string normal = fs::absolute(fs::path(path), error).lexically_normal().string();
    const std::lock_guard guard(lock_);
    read_if_changed();
    const Mount* found = nullptr;
    for (const Mount& mount : mounts_) {
        if (lies_under(normal, mount.point) &&
            (found == nullptr || mount.point.size() >= found->point.size())) {
            found = &mount;
        }
    }
    // A table that could not be read knows no mount, and no type: not one that answers locally.
    return found != nullptr ? *found : Mount{"/", ""};
}

}  // namespace fenra::path_probe::detail
