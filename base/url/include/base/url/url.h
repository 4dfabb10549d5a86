#pragma once

// A WHATWG URL parser (the URL Standard's "basic URL parser" without a
// state override), written for the hub's check of web addresses (`open_in_browser`).
//
// What it does, as the URL Standard says:
// - strips leading and trailing C0 controls and spaces, removes every tab, LF and CR;
// - runs the basic URL parser's state machine for special schemes (http, https, ws, wss,
//   ftp, file) and for other schemes (opaque hosts, opaque paths), with base resolution;
// - hosts: percent-decoding, the forbidden host and forbidden domain code points, IPv4 in
//   every number form (decimal, octal with a leading 0, hex with 0x, fewer than four
//   parts, the "ends in a number" rule), IPv6 with compression and embedded IPv4;
// - percent-encodes with the C0 control, fragment, query, special-query, path and
//   userinfo sets; drops a port that is the scheme's default; resolves `.` and `..`
//   segments (also `%2e` forms) and handles Windows drive letters in file URLs.
//
// IDNA choice: there is no IDNA (UTS #46) processing. A domain that would need it is
// REFUSED (parse failure) rather than guessed:
// - any code point outside ASCII in the host after percent-decoding (so also invalid
//   UTF-8 there, and full-width or other characters that UTS #46 would map to ASCII);
// - any label that starts with "xn--" (ASCII case-insensitive), since validating
//   Punycode is part of IDNA.
// Plain ASCII domains are lower-cased, exactly as the Standard's ASCII fast path does.
// Opaque hosts of non-special schemes are not domains and are unaffected.
//
// Input is UTF-8. Invalid sequences never crash the parser: they are read as U+FFFD
// (the WHATWG UTF-8 decoder, one U+FFFD per maximal bad subpart), so they come out as
// "%EF%BF%BD" where they are percent-encoded, and make a domain fail.
//
// Validation errors that are not failures are not reported. `parse` is a pure function
// of its arguments with no global state, and is what a fuzzer would call.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fenra::url {

// What kind of host a URL has. `none` is the Standard's null host (e.g. "javascript:x"),
// `empty` its empty host (e.g. "file:///x").
enum class HostKind : std::uint8_t { none, domain, ipv4, ipv6, opaque, empty };

namespace detail {
class UrlParser;
}

// A parsed URL. The string getters answer what the URL Standard's API getters answer
// (the `URL` interface of the Standard), so they can be compared with the web-platform
// tests directly.
class Url {
  public:
    std::string href() const;      // the whole serialised URL
    std::string protocol() const;  // "https:"
    std::string username() const;  // percent-encoded as parsed
    std::string password() const;
    std::string host() const;      // hostname, plus ":" and the port when there is one
    std::string hostname() const;  // "example.org", "127.0.0.1", "[::1]" or ""
    std::string port() const;      // "" when the port is the scheme's default or absent
    std::string pathname() const;
    std::string search() const;  // "" or "?" + query (also "" for an empty query)
    std::string hash() const;    // "" or "#" + fragment (also "" for an empty fragment)

    std::string_view scheme() const { return scheme_; }  // lower case, no colon
    bool special() const;                                // http, https, ws, wss, ftp or file
    HostKind host_kind() const { return host_kind_; }
    std::optional<std::uint16_t> port_number() const { return port_; }
    bool has_credentials() const { return !username_.empty() || !password_.empty(); }
    bool has_opaque_path() const { return opaque_path_; }

  private:
    friend class detail::UrlParser;

    std::string scheme_;
    std::string username_;
    std::string password_;
    HostKind host_kind_ = HostKind::none;
    std::string host_;  // serialised host (IPv6 with brackets); empty unless a host exists
    std::optional<std::uint16_t> port_;
    bool opaque_path_ = false;
    std::vector<std::string> path_;  // with an opaque path: exactly one element
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;
};

// Parses `input` (UTF-8) against the optional `base`. Answers nothing on failure.
std::optional<Url> parse(std::string_view input, const Url* base = nullptr);

// The default port of a special scheme ("http" → 80); nothing for "file" and for
// non-special schemes.
std::optional<std::uint16_t> default_port(std::string_view scheme);

// Whether `scheme` (lower case, no colon) is one of the six special schemes.
bool is_special_scheme(std::string_view scheme);

}  // namespace fenra::url
