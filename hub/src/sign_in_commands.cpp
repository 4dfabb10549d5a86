#include <hub/account_commands.h>
#include <hub/pending_sign_in.h>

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

namespace {

PendingSignIn& pending(const Call& call) { return *call.app.state<PendingSignIn>(); }

}  // namespace

Result begin_sign_in(Call& call) {
    auto listener = account::open_listener();
    if (!listener) {
        return std::unexpected(listener.error());
    }
    const std::uint16_t port = listener->port();
    pending(call).park(std::move(*listener));
    return port;
}

// Runs on the blocking pool: the wait blocks until the redirect, its deadline, or a stop
// from cancel_sign_in, the next begin_sign_in or the end of the GUI loop (which answers
// account::kSignInCancelled).
Result await_sign_in(Call& call) {
    auto listener = pending(call).take();
    if (!listener) {
        return std::unexpected("the sign-in was not started");
    }
    try {
        auto callback = account::wait_for_callback(std::move(*listener));
        if (!callback) {
            return std::unexpected(callback.error());
        }
        return account::to_json(*callback);
    } catch (const std::exception& error) {
        return std::unexpected(std::string("the sign-in task failed: ") + error.what());
    }
}

Result cancel_sign_in(Call& call) {
    pending(call).cancel_all();
    return nullptr;
}

}  // namespace fenra::hub
