#include <base/os/unique_fd.h>
#include <unistd.h>

namespace fenra::os {

int UniqueFd::reset(int fd) noexcept {
    const int old = std::exchange(fd_, fd);
    // close() is not retried on EINTR: on Linux the descriptor is gone either way.
    return old >= 0 ? ::close(old) : 0;
}

}  // namespace fenra::os
