#pragma once

#include <fenra/account/listener.h>

#include <mutex>
#include <optional>
#include <vector>

namespace fenra::hub {

// The browser sign-ins this process has begun: at most one parked listener (begun, not yet
// awaited) and the stop handles of the waits that took theirs. Every attempt but the newest
// one is ended: a new begin_sign_in, cancel_sign_in and the end of the GUI loop stop them
// all, so an abandoned attempt can never sign anyone in later. The lock is held only to put
// a listener or handle in or take it out, never while waiting or doing I/O.
class PendingSignIn {
  public:
    // Parks `next`, closing whatever was parked before and stopping every running wait.
    // Once closed, `next` is closed at once instead.
    void park(account::Listener next);
    // Takes the parked listener out for a wait, leaving none; until the next park, cancel or
    // close, that wait can be stopped from here.
    std::optional<account::Listener> take();
    // Closes the parked listener and stops every running wait.
    void cancel_all();
    // cancel_all, for good: the process is ending and no listener may be opened any more.
    void close();

  private:
    std::mutex mutex_;
    std::optional<account::Listener> listener_;
    std::vector<account::StopHandle> waits_;
    bool closed_ = false;
};

}  // namespace fenra::hub
