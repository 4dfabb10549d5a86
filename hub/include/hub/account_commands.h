#pragma once

#include <hub/command_table.h>

// Token-carrying calls to the account site; the token itself never reaches the page. Each
// blocks on the network and runs on the blocking pool.
namespace fenra::hub::commands {

Result account_exchange(Call& call);
Result account_whoami(Call& call);
Result account_destinations(Call& call);
Result account_sign_out(Call& call);
Result hub_account_summary(Call& call);

}  // namespace fenra::hub::commands
