#pragma once

#include <base/os/unique_fd.h>
#include <base/path_probe/path_probe.h>

#include <mutex>
#include <string_view>
#include <vector>

namespace fenra::path_probe::detail {

// The process's mount table, read again only after the kernel says it changed: a poll of
// /proc/self/mountinfo reports a priority event once per change.
class MountTable {
  public:
    static MountTable& shared();

    Mount mount_of(std::string_view path);

  private:
    MountTable();
    void read_if_changed();

    std::mutex lock_;
    os::UniqueFd changes_;
    bool read_ = false;
    std::vector<Mount> mounts_;  // in the table's order: a later one is mounted over earlier ones
};

}  // namespace fenra::path_probe::detail
