#pragma once

#include <hub/command_table.h>

#include <expected>
#include <string>
#include <string_view>

namespace fenra::hub {

// The hub's own check of an address the page wants opened in the browser: an https
// address on exactly `default_host` (any port, path, query and fragment), or an http
// address on localhost, 127.0.0.1 or [::1] that names a port. The address is read as a
// browser reads it (WHATWG URL), and one with a user name or password is never accepted.
bool hub_accepts_address(std::string_view address, std::string_view default_host);

// The whole open_in_browser: the hub's check against `default_host`, then the opener's
// own check, which hands the address to the desktop's opener.
std::expected<void, std::string> open_in_browser(std::string_view address,
                                                 std::string_view default_host);

}  // namespace fenra::hub

namespace fenra::hub::commands {

// Command open_in_browser {url}: null, or why the address was not opened.
Result open_in_browser(Call& call);

}  // namespace fenra::hub::commands
