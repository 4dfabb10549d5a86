/*
 * Checks that an address's text shows the same authority that the parser found in it.
 * parse_as_written parses the text first and passes the result to written_authority, which cuts
 * host and port out of the raw text by plain searches and compares them with the URL's hostname
 * and its explicit or default port. A mismatch gives nothing, just as a failed parse does. The
 * views in the result point into the caller's text, so that text has to outlive them.
 */
#include <base/url/as_written.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

namespace fenra::url {
namespace {

bool equal_ignoring_ascii_case(std::string_view written, std::string_view parsed) {
    return std::ranges::equal(written, parsed, [](char a, char b) {
        const auto lower = [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
        };
        return lower(a) == lower(b);
    });
}

// Whether `digits` is a port in decimal (leading zeros allowed, as the parser takes them)
// whose value is `port`.
bool names_port(std::string_view digits, std::optional<std::uint16_t> port) {
    if (digits.empty() || !port ||
        digits.find_first_not_of("0123456789") != std::string_view::npos) {
        return false;
    }
    // For all zeros the search gives npos, which min turns into the full length: "000" becomes
    // empty and counts as 0, while "00443" becomes "443".
    digits.remove_prefix(std::min(digits.find_first_not_of('0'), digits.size()));
    constexpr std::size_t kLongestPort = 5;  // 65535
    // At most five digits are left, so the value stays below 100000 and the 32-bit sum can't wrap.
    if (digits.size() > kLongestPort) {
        return false;
    }
    std::uint32_t value = 0;  // no digits left: zero
    for (const char digit : digits) {
        value = (value * 10) + static_cast<std::uint32_t>(digit - '0');
    }
    return value == *port;
}

}  // namespace

std::optional<WrittenAuthority> written_authority(std::string_view text, const Url& url) {
    const std::string prefix = std::string(url.scheme()) + "://";
    if (!text.starts_with(prefix)) {
        return std::nullopt;
    }
    std::string_view authority = text.substr(prefix.size());
    authority = authority.substr(0, authority.find_first_of("/?#"));
    // An IPv6 address holds colons of its own.
    std::size_t host_end = authority.starts_with('[') ? authority.find(']') : authority.find(':');
    // The closing bracket belongs to the host, as it does in hostname(). With no bracket found,
    // npos must stay untouched, since adding one would wrap it to 0.
    if (authority.starts_with('[') && host_end != std::string_view::npos) {
        ++host_end;
    }
    WrittenAuthority written{authority.substr(0, host_end), std::nullopt};
    if (host_end < authority.size()) {
        if (authority[host_end] != ':') {
            return std::nullopt;
        }
        written.port = authority.substr(host_end + 1);
    }
    if (!equal_ignoring_ascii_case(written.host, url.hostname())) {
        return std::nullopt;
    }
    if (written.port ? !names_port(*written.port, url.port_number() ? url.port_number()
                                                                    : default_port(url.scheme()))
                     : url.port_number().has_value()) {
        return std::nullopt;
    }
    return written;
}

std::optional<AsWritten> parse_as_written(std::string_view text) {
    auto url = parse(text);
    if (!url) {
        return std::nullopt;
    }
    const auto authority = written_authority(text, *url);
    if (!authority) {
        return std::nullopt;
    }
    return AsWritten{std::move(*url), *authority};
}

bool is_loopback_name(std::string_view host) {
    return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

}  // namespace fenra::url
