#include <hub/account_commands.h>
#include <hub/pending_sign_in.h>

namespace fenra::hub {

void PendingSignIn::park(signin::Listener next) {
    std::optional<signin::Listener> previous;
    {
        std::lock_guard lock(mutex);
        previous = std::exchange(listener, std::move(next));
    }
    // `previous` closes here, outside the lock.
}

std::optional<signin::Listener> PendingSignIn::take() {
    std::lock_guard lock(mutex);
    return std::exchange(listener, std::nullopt);
}

namespace {

PendingSignIn& pending(const Call& call) { return *call.app.state<PendingSignIn>(); }

}  // namespace

Result begin_sign_in(Call& call) {
    auto listener = signin::open_listener();
    if (!listener) {
        return std::unexpected(listener.error());
    }
    const std::uint16_t port = listener->port();
    pending(call).park(std::move(*listener));
    return port;
}

// Runs on the blocking pool: the wait blocks for up to its deadline.
Result await_sign_in(Call& call) {
    auto listener = pending(call).take();
    if (!listener) {
        return std::unexpected("the sign-in was not started");
    }
    try {
        auto callback = signin::wait_for_callback(std::move(*listener));
        if (!callback) {
            return std::unexpected(callback.error());
        }
        return signin::to_json(*callback);
    } catch (const std::exception& error) {
        return std::unexpected(std::string("the sign-in task failed: ") + error.what());
    }
}

Result cancel_sign_in(Call& call) {
    pending(call).take();  // closed as it goes out of scope
    return nullptr;
}

}  // namespace fenra::hub
