#pragma once

#include <mutex>

namespace fenra::hub {

// The browser sign-in that has begun but is not yet being awaited. The lock is held only to
// put a listener in or take it out, never while waiting.
struct PendingSignIn {
    std::mutex mutex;
};

}  // namespace fenra::hub
