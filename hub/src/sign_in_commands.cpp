#include <base/expected/try.h>
#include <fenra/account/listener.h>
#include <hub/pending_sign_in.h>
#include <hub/sign_in_commands.h>

#include <cstdint>

namespace fenra::hub::commands {

namespace {

PendingSignIn& pending(const Call& call) {
    return *call.app.state<PendingSignIn>();
}

// The state the page made for its attempt. It names the attempt from its begin to its wait,
// and only a redirect that carries it can end the wait.
std::expected<std::string, std::string> attempt_state(const Call& call) {
    auto state = call.args.string("state");
    if (state && state->empty()) {
        return std::unexpected("the sign-in has no state");
    }
    return state;
}

}  // namespace

Result begin_sign_in(Call& call) {
    return answer(attempt_state(call),
                  [&](std::string state) -> std::expected<std::uint16_t, std::string> {
                      account::Listener listener = FENRA_TRY(account::open_listener());
                      const std::uint16_t port = listener.port();
                      // Refused once the page that asked is gone, or the program is ending.
                      if (!pending(call).park(std::move(listener), std::move(state), call.page)) {
                          return std::unexpected(std::string(account::kSignInCancelled));
                      }
                      return port;
                  });
}

// Runs on the blocking pool: the wait blocks until the redirect, its deadline, or a stop
// from cancel_sign_in, the next begin_sign_in, the end of the page that began the attempt or
// the end of the GUI loop (which answers account::kSignInCancelled). A wait that starts late,
// after its attempt was replaced, finds nothing to take.
Result await_sign_in(Call& call) {
    return answer(
        attempt_state(call),
        [&](const std::string& state) -> std::expected<account::Callback, std::string> {
            auto listener = pending(call).take(state);
            if (!listener) {
                return std::unexpected("the sign-in was not started");
            }
            try {
                return account::wait_for_callback(std::move(*listener), state);
            } catch (const std::exception& error) {
                return std::unexpected(std::string("the sign-in task failed: ") + error.what());
            }
        });
}

Result cancel_sign_in(Call& call) {
    pending(call).cancel_all();
    return nullptr;
}

}  // namespace fenra::hub::commands
