#include <base/path_probe/path_probe.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <optional>

#include "lane.h"
#include "mount_table.h"

namespace fenra::path_probe {
namespace {

Status stat_now(const std::string& path) {
    Status result;
    result.reach = ::stat(path.c_str(), &result.status) == 0 ? Reach::present : Reach::absent;
    return result;
}

std::expected<std::string, Reach> realpath_now(const std::string& path) {
    struct FreeDeleter {
        void operator()(char* text) const { std::free(text); }  // NOLINT(*-no-malloc)
    };
    const std::unique_ptr<char, FreeDeleter> resolved(::realpath(path.c_str(), nullptr));
    if (!resolved) {
        return std::unexpected(Reach::absent);
    }
    return std::string(resolved.get());
}

// Runs `ask` on `path`: here when its mount answers locally, otherwise on the mount's lane,
// waiting at most `wait`.
template <class Answer, class Ask>
std::optional<Answer> ask_about(const std::string& path, std::chrono::milliseconds wait, Ask ask) {
    const Mount mount = mount_of(path);
    if (answers_locally(mount.type)) {
        return ask(path);
    }
    auto answer = std::make_shared<std::optional<Answer>>();
    const bool answered =
        detail::lane_for(mount.point)->run([path, answer, ask] { *answer = ask(path); }, wait);
    if (!answered) {
        return std::nullopt;
    }
    return *answer;
}

}  // namespace

Status status_of(std::string_view path, std::chrono::milliseconds wait) {
    if (path.find('\0') != std::string_view::npos) {
        return Status{};
    }
    return ask_about<Status>(std::string(path), wait, stat_now)
        .value_or(Status{.reach = Reach::not_answering});
}

std::expected<std::string, Reach> canonical(std::string_view path, std::chrono::milliseconds wait) {
    if (path.find('\0') != std::string_view::npos) {
        return std::unexpected(Reach::absent);
    }
    return ask_about<std::expected<std::string, Reach>>(std::string(path), wait, realpath_now)
        .value_or(std::unexpected(Reach::not_answering));
}

Mount mount_of(std::string_view path) {
    return detail::MountTable::shared().mount_of(path);
}

bool answers_locally(std::string_view type) {
    // Block devices' file systems, and those kept in memory or by the kernel itself. FUSE
    // (fuseblk too), network file systems and autofs, whose first touch mounts a share, are
    // not among them, nor is a type this list does not know.
    static constexpr std::array kLocal = {
        "ext2",     "ext3",      "ext4",        "btrfs",      "xfs",      "f2fs",    "jfs",
        "reiserfs", "bcachefs",  "zfs",         "nilfs2",     "vfat",     "msdos",   "exfat",
        "ntfs3",    "hfsplus",   "udf",         "iso9660",    "squashfs", "erofs",   "tmpfs",
        "ramfs",    "overlay",   "devtmpfs",    "proc",       "sysfs",    "cgroup2", "devpts",
        "mqueue",   "hugetlbfs", "efivarfs",    "securityfs", "debugfs",  "tracefs", "configfs",
        "pstore",   "bpf",       "binfmt_misc",
    };
    return std::ranges::find(kLocal, type) != kLocal.end();
}

}  // namespace fenra::path_probe
