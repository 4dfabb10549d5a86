// The WHATWG URL parser behind the hub's check of web addresses: any bytes at all.
//
// Input layout: the URL to parse is everything before the first line feed; when there is a
// line feed, everything after it is a base URL, parsed first and handed to the parser when
// it parses (the input is then also parsed on its own). Splitting at a line feed loses
// nothing: the parser drops every line feed from its input before reading it.
#include <base/url/url.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

using fenra::url::HostKind;
using fenra::url::Url;

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

bool same_url(const Url& a, const Url& b) {
    return a.href() == b.href() && a.protocol() == b.protocol() && a.username() == b.username() &&
           a.password() == b.password() && a.host() == b.host() && a.hostname() == b.hostname() &&
           a.port() == b.port() && a.pathname() == b.pathname() && a.search() == b.search() &&
           a.hash() == b.hash() && a.host_kind() == b.host_kind() &&
           a.port_number() == b.port_number() && a.has_opaque_path() == b.has_opaque_path();
}

// What holds for every URL the parser gives, however it was reached.
void check(const Url& url) {
    const std::string href = url.href();

    // Serialised URLs are printable ASCII: everything else was percent-encoded, and hosts
    // that would need IDNA were refused.
    for (const char c : href) {
        require(c >= 0x20 && c < 0x7F);
    }

    const std::string_view scheme = url.scheme();
    require(!scheme.empty() && url.protocol() == std::string(scheme) + ":" &&
            href.starts_with(url.protocol()));
    for (const char c : scheme) {
        require((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
                c == '.');
    }
    require(scheme[0] >= 'a' && scheme[0] <= 'z');
    require(url.special() == fenra::url::is_special_scheme(scheme));

    // A special URL other than file always has a real host; file has no credentials and
    // no port; a default port is never kept.
    const HostKind kind = url.host_kind();
    if (url.special()) {
        require(kind != HostKind::none && kind != HostKind::opaque);
        require(scheme == "file" || kind != HostKind::empty);
        require(!url.has_opaque_path());
    }
    if (scheme == "file") {
        require(!url.has_credentials() && !url.port_number());
    }
    require(!url.port_number() || url.port_number() != fenra::url::default_port(scheme));
    require(url.port() == (url.port_number() ? std::to_string(*url.port_number()) : ""));
    require(url.host() == url.hostname() + (url.port_number() ? ":" + url.port() : ""));
    require((kind == HostKind::none) == !href.substr(url.protocol().size()).starts_with("//"));
    require(kind != HostKind::none || (!url.has_credentials() && !url.port_number()));

    // Reading the serialisation again gives the same URL, with or without a base.
    const auto again = fenra::url::parse(href);
    require(again && same_url(*again, url));
    const auto against_itself = fenra::url::parse(href, &url);
    require(against_itself && same_url(*against_itself, url));

    // An empty reference is the base itself without its fragment (a URL with an opaque
    // path can only take a fragment).
    const auto empty_reference = fenra::url::parse("", &url);
    require(empty_reference.has_value() != url.has_opaque_path());
    if (empty_reference) {
        require(empty_reference->href() == href.substr(0, href.find('#')));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::size_t feed = bytes.find('\n');
    const std::string_view input = bytes.substr(0, feed);

    if (const auto url = fenra::url::parse(input)) {
        check(*url);
    }
    if (feed == std::string_view::npos) {
        return 0;
    }
    const auto base = fenra::url::parse(bytes.substr(feed + 1));
    if (!base) {
        return 0;
    }
    check(*base);
    if (const auto url = fenra::url::parse(input, &*base)) {
        check(*url);
    }
    return 0;
}
