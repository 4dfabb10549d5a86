#pragma once

#include <hub/command_table.h>

// The browser sign-in: open the loopback listener, wait for its redirect, or give it up. The
// attempts in flight are the application's PendingSignIn.
namespace fenra::hub::commands {

Result begin_sign_in(Call& call);
Result await_sign_in(Call& call);
Result cancel_sign_in(Call& call);

}  // namespace fenra::hub::commands
