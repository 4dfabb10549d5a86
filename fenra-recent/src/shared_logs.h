#pragma once

#include <fenra/recent/recent_logs.h>

#include <mutex>

namespace fenra::recent::detail {

// The process's one RecentLogs and the lock that `read` and the row commands share.
RecentLogs& shared_logs();
std::mutex& shared_logs_lock();

template <class Use>
auto with_shared_logs(Use&& use) {
    const std::scoped_lock hold(shared_logs_lock());
    return use(shared_logs());
}

}  // namespace fenra::recent::detail
