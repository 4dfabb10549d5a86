#pragma once

#include <fenra/signin/listener.h>

#include <mutex>
#include <optional>

namespace fenra::hub {

// The browser sign-in that has begun but is not yet being awaited: at most one parked
// listener. The lock is held only to put a listener in or take it out, never while waiting
// or doing I/O.
struct PendingSignIn {
    std::mutex mutex;
    std::optional<signin::Listener> listener;

    // Parks `next`, closing whatever was parked before.
    void park(signin::Listener next);
    // Takes the parked listener out, leaving none.
    std::optional<signin::Listener> take();
};

}  // namespace fenra::hub
