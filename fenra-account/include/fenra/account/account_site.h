#pragma once

// Which account site the token may be sent to.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace fenra::account {

inline constexpr std::string_view kNotSecure =
    "The account site is not a secure address, so nothing was sent.";

// The host of the built-in account site, fixed at build time (FENRA_ACCOUNT_HOST). The
// connection messages name it, whatever site the settings point at.
std::string_view default_host();

// "https://" + default_host().
std::string default_site();

// Whether the token may go to `address`, trimmed of white space: a URL whose scheme and
// authority are written as they are read (url::written_authority: no user information, no
// other spelling of the host or port), on https, or on http with 127.0.0.1, localhost or
// [::1] written exactly and an optional port. Takes any bytes.
bool token_destination_allowed(std::string_view address);

// The site to call: `configured` (the accountSite setting) trimmed and without trailing
// slashes, or the default site when nothing is configured or nothing is left. Fails with
// kNotSecure when the token may not go there.
std::expected<std::string, std::string> account_site_from(
    std::optional<std::string_view> configured);

}  // namespace fenra::account
