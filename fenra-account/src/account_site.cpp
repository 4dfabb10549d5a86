#include <base/text/utf8.h>
#include <base/text/white_space.h>
#include <fenra/account/account_site.h>

#ifndef FENRA_ACCOUNT_HOST
#error "FENRA_ACCOUNT_HOST (the default account site's host) must be defined by the build"
#endif

namespace fenra::account {
namespace {

// The text after the scheme up to the first "/", "?" or "#"; nullopt when it is empty or
// holds anything that would let the host be read two ways ("@", "\", white space, control
// characters).
std::optional<std::string_view> authority_after(std::string_view rest) {
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (authority.empty()) {
        return std::nullopt;
    }
    std::string_view scan = authority;
    while (!scan.empty()) {
        const text::DecodedChar decoded = text::decode_front(scan);
        if (decoded.valid &&
            (decoded.code_point == '@' || decoded.code_point == '\\' ||
             text::is_white_space(decoded.code_point) || text::is_control(decoded.code_point))) {
            return std::nullopt;
        }
        scan.remove_prefix(decoded.length);
    }
    return authority;
}

bool is_port(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// "host" or "host:digits" for one of the three loopback names, compared as exact bytes.
bool is_loopback_authority(std::string_view authority) {
    std::string_view host;
    std::string_view after;
    if (authority.starts_with("[::1]")) {
        host = authority.substr(0, 5);
        after = authority.substr(5);
    } else {
        const std::size_t colon = authority.find(':');
        host = authority.substr(0, colon);
        after = colon == std::string_view::npos ? std::string_view{} : authority.substr(colon);
    }
    if (host != "127.0.0.1" && host != "localhost" && host != "[::1]") {
        return false;
    }
    return after.empty() || (after.front() == ':' && is_port(after.substr(1)));
}

}  // namespace

std::string_view default_host() {
    return FENRA_ACCOUNT_HOST;
}

std::string default_site() {
    return "https://" + std::string(default_host());
}

bool token_destination_allowed(std::string_view address) {
    const std::string_view trimmed = text::trim_white_space(address);
    constexpr std::string_view kHttps = "https://";
    constexpr std::string_view kHttp = "http://";
    if (trimmed.starts_with(kHttps)) {
        return authority_after(trimmed.substr(kHttps.size())).has_value();
    }
    if (trimmed.starts_with(kHttp)) {
        const auto authority = authority_after(trimmed.substr(kHttp.size()));
        return authority && is_loopback_authority(*authority);
    }
    return false;
}

std::expected<std::string, std::string> account_site_from(
    std::optional<std::string_view> configured) {
    std::string candidate;
    if (configured) {
        std::string_view site = text::trim_white_space(*configured);
        while (site.ends_with('/')) {
            site.remove_suffix(1);
        }
        candidate = site;
    }
    if (candidate.empty()) {
        candidate = default_site();
    }
    if (!token_destination_allowed(candidate)) {
        return std::unexpected(std::string(kNotSecure));
    }
    return candidate;
}

}  // namespace fenra::account
