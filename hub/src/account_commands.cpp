/*
 * Passes each account command to the account library, along with the place of this application's
 * settings, which is worked out afresh for every call. `answer` turns what the library returns
 * into the command's result, so no account state is kept here.
 */
#include <fenra/account/account.h>
#include <hub/account_commands.h>
#include <hub/settings_commands.h>

namespace fenra::hub::commands {

// Arguments are read one inside the other: `code` first, then `verifier`, and the exchange runs
// only once both are strings.
Result account_exchange(Call& call) {
    return answer(call.args.string("code"), [&](const std::string& code) {
        return answer(call.args.string("verifier"), [&](const std::string& verifier) {
            return account::exchange(settings_app(call.app), code, verifier);
        });
    });
}

Result account_whoami(Call& call) {
    return answer(account::whoami(settings_app(call.app)));
}

Result account_destinations(Call& call) {
    return answer(account::destinations(settings_app(call.app)));
}

Result account_sign_out(Call& call) {
    return answer(account::sign_out(settings_app(call.app)));
}

Result hub_account_summary(Call& call) {
    return answer(account::hub_summary(settings_app(call.app)));
}

}  // namespace fenra::hub::commands
