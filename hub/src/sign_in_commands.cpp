#include <fenra/account/listener.h>
#include <hub/pending_sign_in.h>
#include <hub/sign_in_commands.h>

#include <cstdint>

namespace fenra::hub::commands {

namespace {

PendingSignIn& pending(const Call& call) {
    return *call.app.state<PendingSignIn>();
}

}  // namespace

Result begin_sign_in(Call& call) {
    return answer(account::open_listener(), [&](account::Listener listener) -> Result {
        const std::uint16_t port = listener.port();
        pending(call).park(std::move(listener));
        return port;
    });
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
        return answer(account::wait_for_callback(std::move(*listener)));
    } catch (const std::exception& error) {
        return std::unexpected(std::string("the sign-in task failed: ") + error.what());
    }
}

Result cancel_sign_in(Call& call) {
    pending(call).cancel_all();
    return nullptr;
}

}  // namespace fenra::hub::commands
