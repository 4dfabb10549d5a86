#pragma once

#include <base/os/environment.h>

#include <expected>
#include <string>
#include <string_view>

namespace fenra::process {

// The last check before an address leaves the program: after trimming white space, only an
// https address, or an http address on 127.0.0.1 with a port, read by the URL parser and as
// it is written (url::written_authority: the scheme in lower case, no user information, no
// other spelling of the host or port) and holding no NUL, is handed to the desktop's opener,
// "xdg-open" found through `env`'s PATH, as its one argument (no shell). Returns as soon as
// the opener has started; it is never waited for, but it is reaped when it exits.
//
// Failures: "Only a secure web address can be opened", or
// "Could not open the browser: " + the system's error text.
std::expected<void, std::string> open_in_browser(std::string_view address,
                                                 const os::EnvLookup& env = os::process_env);

}  // namespace fenra::process
