// The URL serialiser and the API getters.

#include <algorithm>
#include <array>
#include <utility>

#include "internal.h"

namespace fenra::url {

namespace {

// A port of -1 marks a scheme that is special but has no default port.
constexpr std::array<std::pair<std::string_view, int>, 6> kSpecialSchemes{{
    {"ftp", 21},
    {"file", -1},
    {"http", 80},
    {"https", 443},
    {"ws", 80},
    {"wss", 443},
}};

}  // namespace

// Compares exact bytes, so the scheme must already be in lower case.
bool is_special_scheme(std::string_view scheme) {
    return std::ranges::any_of(kSpecialSchemes,
                               [scheme](const auto& special) { return special.first == scheme; });
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
    for (const auto& [name, port] : kSpecialSchemes) {
        if (name == scheme && port >= 0) {
            return static_cast<std::uint16_t>(port);
        }
    }
    return std::nullopt;
}

bool Url::special() const {
    return is_special_scheme(scheme_);
}

std::string Url::href() const {
    std::string out = scheme_;
    out.push_back(':');
    if (host_kind_ != HostKind::none) {
        out += "//";
        if (has_credentials()) {
            out += username_;
            // An empty password drops its colon, but an empty username does not: ":secret@" is
            // written in full.
            if (!password_.empty()) {
                out.push_back(':');
                out += password_;
            }
            out.push_back('@');
        }
        out += host();
    } else if (!opaque_path_ && path_.size() > 1 && path_[0].empty()) {
        // Keeps a path such as "//x" from being read back as a host.
        out += "/.";
    }
    out += pathname();
    if (query_) {
        out.push_back('?');
        out += *query_;
    }
    if (fragment_) {
        out.push_back('#');
        out += *fragment_;
    }
    return out;
}

std::string Url::protocol() const {
    return scheme_ + ":";
}

std::string Url::username() const {
    return username_;
}

std::string Url::password() const {
    return password_;
}

std::string Url::host() const {
    if (host_kind_ == HostKind::none) {
        return {};
    }
    if (!port_) {
        return host_;
    }
    return host_ + ":" + std::to_string(*port_);
}

std::string Url::hostname() const {
    return host_kind_ == HostKind::none ? std::string() : host_;
}

std::string Url::port() const {
    return port_ ? std::to_string(*port_) : std::string();
}

// Each segment brings its own slash, so "a" followed by an empty segment gives "/a/" and an empty
// list gives an empty string. An opaque path is returned as its one stored string.
std::string Url::pathname() const {
    if (opaque_path_) {
        return path_.front();
    }
    std::string out;
    for (const std::string& segment : path_) {
        out.push_back('/');
        out += segment;
    }
    return out;
}

// Unlike href, this gives an empty string both for a missing query and for a bare "?".
std::string Url::search() const {
    return query_ && !query_->empty() ? "?" + *query_ : std::string();
}

std::string Url::hash() const {
    return fragment_ && !fragment_->empty() ? "#" + *fragment_ : std::string();
}

}  // namespace fenra::url
