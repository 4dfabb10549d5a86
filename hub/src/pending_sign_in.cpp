#include <hub/pending_sign_in.h>

#include <utility>

namespace fenra::hub {

void PendingSignIn::park(account::Listener next) {
    std::optional<account::Listener> previous;
    std::vector<account::StopHandle> running;
    {
        const std::lock_guard lock(mutex_);
        running = std::exchange(waits_, {});
        if (closed_) {
            previous = std::move(next);
        } else {
            previous = std::exchange(listener_, std::move(next));
        }
    }
    for (const account::StopHandle& wait : running) {
        wait.stop();
    }
    // `previous` closes here, outside the lock.
}

std::optional<account::Listener> PendingSignIn::take() {
    const std::lock_guard lock(mutex_);
    std::optional<account::Listener> taken = std::exchange(listener_, std::nullopt);
    if (taken) {
        waits_.push_back(taken->stop_handle());
    }
    return taken;
}

void PendingSignIn::cancel_all() {
    std::optional<account::Listener> parked;
    std::vector<account::StopHandle> running;
    {
        const std::lock_guard lock(mutex_);
        parked = std::exchange(listener_, std::nullopt);
        running = std::exchange(waits_, {});
    }
    for (const account::StopHandle& wait : running) {
        wait.stop();
    }
}

void PendingSignIn::close() {
    {
        const std::lock_guard lock(mutex_);
        closed_ = true;
    }
    cancel_all();
}

}  // namespace fenra::hub
