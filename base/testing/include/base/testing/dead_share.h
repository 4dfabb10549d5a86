#pragma once

#include <base/os/unique_fd.h>

#include <expected>
#include <filesystem>
#include <string>

namespace base::testing {

// A FUSE mount whose server never answers: whoever touches a path below it waits in the
// kernel until the mount is let go, the way a network share that stopped answering holds
// whoever touches it. Made with mount(2) over /dev/fuse, whose requests are never read.
class DeadShare {
  public:
    // Mounts over `mount_point`, an empty folder. Needs CAP_SYS_ADMIN and /dev/fuse.
    static std::expected<DeadShare, std::string> mount(const std::filesystem::path& mount_point);

    // Lets the mount go (see release).
    ~DeadShare();
    DeadShare(DeadShare&& other) noexcept = default;
    DeadShare& operator=(DeadShare&& other) noexcept = default;
    DeadShare(const DeadShare&) = delete;
    DeadShare& operator=(const DeadShare&) = delete;

    const std::filesystem::path& mount_point() const { return mount_point_; }

    // Closes the device, which aborts the connection: every caller still waiting gets
    // ENOTCONN. Then detaches the mount. Does nothing the second time.
    void release();

  private:
    DeadShare(std::filesystem::path mount_point, fenra::os::UniqueFd device)
        : mount_point_(std::move(mount_point)), device_(std::move(device)) {}

    std::filesystem::path mount_point_;
    fenra::os::UniqueFd device_;
};

}  // namespace base::testing
