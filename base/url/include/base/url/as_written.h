#pragma once

// Reading an address as its text is written. A check made on the parsed URL alone holds for
// whoever reads the URL the same way (a browser does); a check of where text goes (a token,
// the desktop's opener) must also hold for readers that take the text as it is.

#include <base/url/url.h>

#include <optional>
#include <string_view>

namespace fenra::url {

// The authority of `text` as written: its host, and its port's digits when one is written.
struct WrittenAuthority {
    std::string_view host;
    std::optional<std::string_view> port;
};

// `text`'s authority when `text` spells it the way `url` (parsed from `text`) reads it: the
// text starts with the URL's scheme in lower case and "://", and what follows up to the first
// "/", "?" or "#" (or the end) is the URL's host, ASCII letters in either case, and then
// nothing or ":" and the URL's port in digits (the scheme's default port too). Nothing when
// the parser reads the text otherwise than it shows: user information, a backslash, white
// space or a control character in the authority, another spelling of an IP address,
// percent-escapes in the host, an empty port.
std::optional<WrittenAuthority> written_authority(std::string_view text, const Url& url);

// An address parsed and read as written: its URL, and its authority as the text spells it.
struct AsWritten {
    Url url;
    WrittenAuthority authority;
};

// `text` parsed (no base), when it is written as it is read (written_authority); nothing
// otherwise. The authority's views are into `text`.
std::optional<AsWritten> parse_as_written(std::string_view text);

// Whether `host` names this machine's loopback interface as the sign-in's redirect may:
// "127.0.0.1", "localhost" or "[::1]", compared as exact bytes.
bool is_loopback_name(std::string_view host);

}  // namespace fenra::url
