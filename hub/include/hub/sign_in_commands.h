#pragma once

#include <hub/command_table.h>

// The browser sign-in: open the loopback listener, wait for its redirect, or give it up. The
// attempt in flight is the application's PendingSignIn.
//
// The page makes a fresh state for each attempt and names the attempt by it:
// `begin_sign_in {state}` answers the port, `await_sign_in {state}` waits on that attempt's
// listener (and on no other) for a redirect that carries the state. Both fail with "the
// sign-in has no state" for an empty one.
namespace fenra::hub::commands {

Result begin_sign_in(Call& call);
Result await_sign_in(Call& call);
Result cancel_sign_in(Call& call);

}  // namespace fenra::hub::commands
