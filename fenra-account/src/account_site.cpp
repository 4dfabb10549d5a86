/*
 * Settles which base address requests are built on, putting the configured site and the built-in
 * one through the same check before either is returned.
 */
#include <base/text/white_space.h>
#include <base/url/as_written.h>
#include <fenra/account/account_site.h>

#ifndef FENRA_ACCOUNT_HOST
#error "FENRA_ACCOUNT_HOST (the default account site's host) must be defined by the build"
#endif

namespace fenra::account {

std::string_view default_host() {
    return FENRA_ACCOUNT_HOST;
}

std::string default_site() {
    return "https://" + std::string(default_host());
}

bool token_destination_allowed(std::string_view address) {
    // What the HTTP client reads is the text: the check holds only where the parser and the
    // text agree on the host.
    const auto site = url::parse_as_written(text::trim_white_space(address));
    // An address that fails to parse is refused here, before its scheme is read.
    return site && (site->url.scheme() == "https" ||
                    (site->url.scheme() == "http" && url::is_loopback_name(site->authority.host)));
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
    // A refused setting ends in an error rather than falling back to the default site.
    if (!token_destination_allowed(candidate)) {
        return std::unexpected(std::string(kNotSecure));
    }
    return candidate;
}

}  // namespace fenra::account
