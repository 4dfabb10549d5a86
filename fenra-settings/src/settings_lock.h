#pragma once

#include <base/os/unique_fd.h>

#include <expected>
#include <filesystem>
#include <mutex>
#include <string>

namespace fenra::settings::detail {

// The right to change one settings file and the files beside it, held against every thread
// of this process and every other process: two copies of the program under one home each
// read, change and replace the file, and without this one replaces what the other just wrote.
//
// Across processes it is a flock on <settings file>.lock, which stays in place: removing it
// would let a writer lock a file that a newer writer no longer sees. A process that ends
// releases its lock with it, so a crashed writer never blocks the others.
class SettingsLock {
  public:
    // Waits for the lock. Fails with the system's error text when the lock file cannot be
    // opened or locked; the caller then changes nothing.
    static std::expected<SettingsLock, std::string> take(const std::filesystem::path& path);

  private:
    SettingsLock(std::unique_lock<std::mutex> in_process, os::UniqueFd lock_file)
        : in_process_(std::move(in_process)), lock_file_(std::move(lock_file)) {}

    // Declared in the order they are taken, so they are released the other way round.
    std::unique_lock<std::mutex> in_process_;
    os::UniqueFd lock_file_;
};

}  // namespace fenra::settings::detail
