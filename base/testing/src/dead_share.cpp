#include <base/os/os_error.h>
#include <base/testing/dead_share.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>

namespace base::testing {

std::expected<DeadShare, std::string> DeadShare::mount(const std::filesystem::path& mount_point) {
    fenra::os::UniqueFd device(::open("/dev/fuse", O_RDWR | O_CLOEXEC));
    if (!device) {
        return std::unexpected("open(/dev/fuse): " + fenra::os::os_error_text(errno));
    }
    // rootmode 040000 is a folder. The kernel queues its first request (INIT) at once; as it is
    // never answered, every later request waits for it.
    const std::string options = "fd=" + std::to_string(device.get()) +
                                ",rootmode=40000,user_id=" + std::to_string(::getuid()) +
                                ",group_id=" + std::to_string(::getgid());
    if (::mount("dead-share", mount_point.c_str(), "fuse.dead-share", MS_NOSUID | MS_NODEV,
                options.c_str()) != 0) {
        return std::unexpected("mount(" + mount_point.string() +
                               "): " + fenra::os::os_error_text(errno));
    }
    return DeadShare(mount_point, std::move(device));
}

DeadShare::~DeadShare() {
    release();
}

void DeadShare::release() {
    if (!device_) {
        return;
    }
    device_.reset();
    ::umount2(mount_point_.c_str(), MNT_DETACH);
}

}  // namespace base::testing
