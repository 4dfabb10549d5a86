#pragma once

#include <fenra/recent/recent_logs.h>

#include <mutex>
#include <span>

namespace fenra::recent::detail {

// The process's one RecentLogs and the lock that `read` and the row commands share. It reads
// the logs of `apps`; asked with other apps than the last time, it starts afresh with theirs.
// Only while the lock is held.
RecentLogs& shared_logs(std::span<const AppFiles> apps);
std::mutex& shared_logs_lock();

template <class Use>
auto with_shared_logs(std::span<const AppFiles> apps, Use&& use) {
    const std::scoped_lock hold(shared_logs_lock());
    return use(shared_logs(apps));
}

}  // namespace fenra::recent::detail
