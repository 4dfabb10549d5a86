#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace fenra::process {

// The last check before an address leaves the program: after trimming white space, only an
// address that starts with "https://" or "http://127.0.0.1:" is handed to the desktop's
// opener, "xdg-open" found through PATH, as its one argument (no shell). Returns as soon as
// the opener has started; it is never waited for, but it is reaped when it exits.
//
// Failures: "Only a secure web address can be opened", or
// "Could not open the browser: " + the system's error text.
std::expected<void, std::string> open_in_browser(std::string_view address);

}  // namespace fenra::process
