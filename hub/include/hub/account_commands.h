#pragma once

#include <fenra/settings/settings.h>
#include <hub/command_table.h>

namespace fenra::hub {

// Where the settings store finds this application's file.
settings::App settings_app(const webview::Application& app);

// The page's view of the settings file, through the allow-list.
Result get_setting(Call& call);
Result set_setting(Call& call);

// The browser sign-in: open the loopback listener, wait for its redirect, or give it up.
Result begin_sign_in(Call& call);
Result await_sign_in(Call& call);
Result cancel_sign_in(Call& call);

// Token-carrying calls to the account site; the token itself never reaches the page.
Result account_exchange(Call& call);
Result account_whoami(Call& call);
Result account_destinations(Call& call);
Result account_sign_out(Call& call);
Result hub_account_summary(Call& call);

}  // namespace fenra::hub
