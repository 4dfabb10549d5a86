// The basic URL parser: input clean-up, the driver loop and the states from scheme start
// to port. The file, path, query and fragment states are in path.cpp.

#include "parser.h"

namespace fenra::url {

namespace detail {

namespace {

bool is_c0_control_or_space(char32_t c) {
    return c <= 0x20;
}
bool is_tab_or_newline(char32_t c) {
    return c == 0x09 || c == 0x0A || c == 0x0D;
}

}  // namespace

// Keeps just the low byte of each code point, so the caller must pass ASCII. The scheme buffer
// qualifies, since it is filled only with ASCII letters, digits, "+", "-" and ".".
std::string narrow_ascii(std::u32string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char32_t c : s) {
        out.push_back(static_cast<char>(c));
    }
    return out;
}

// Only the pointer to the base is kept, so the base has to live until run() is done.
UrlParser::UrlParser(std::string_view input, const Url* base) : base_(base) {
    // Strip leading and trailing C0 controls and spaces, then every tab and newline.
    std::u32string text = decode_utf8(input);
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && is_c0_control_or_space(text[begin])) {
        ++begin;
    }
    while (end > begin && is_c0_control_or_space(text[end - 1])) {
        --end;
    }
    input_.reserve(end - begin);
    for (std::size_t i = begin; i < end; ++i) {
        if (!is_tab_or_newline(text[i])) {
            input_.push_back(text[i]);
        }
    }
}

// Feeds one code point per round to the current state, and the end of input as a last one. A state
// that wants the next state to see the same code point decrements pointer_, which the increment
// below cancels; at the end of input this also keeps the loop going. The result is moved out, so a
// parser can run only once.
std::optional<Url> UrlParser::run() {
    for (;;) {
        if (!step(at(pointer_))) {
            return std::nullopt;
        }
        if (pointer_ >= size()) {
            return std::move(url_);
        }
        ++pointer_;
    }
}

bool UrlParser::step(char32_t c) {
    switch (state_) {
        case State::scheme_start:
            if (is_ascii_alpha(c)) {
                buffer_.push_back(ascii_lower(c));
                state_ = State::scheme;
            } else {
                state_ = State::no_scheme;
                --pointer_;
            }
            return true;
        case State::scheme:
            return scheme_state(c);
        case State::no_scheme:
            return no_scheme_state(c);
        case State::special_relative_or_authority:
        case State::special_authority_slashes:
            // Both slashes are consumed here, the second by the extra increment. Without them
            // "https:a" is a relative path if the base is https too, and otherwise "a" is still
            // read as the authority.
            if (c == U'/' && remaining_starts_with(U'/')) {
                ++pointer_;
                state_ = State::special_authority_ignore_slashes;
            } else {
                state_ = state_ == State::special_authority_slashes
                             ? State::special_authority_ignore_slashes
                             : State::relative;
                --pointer_;
            }
            return true;
        case State::path_or_authority:
            if (c == U'/') {
                state_ = State::authority;
            } else {
                state_ = State::path;
                --pointer_;
            }
            return true;
        case State::relative:
            relative_state(c);
            return true;
        case State::relative_slash:
            if (special() && (c == U'/' || c == U'\\')) {
                state_ = State::special_authority_ignore_slashes;
            } else if (c == U'/') {
                state_ = State::authority;
            } else {
                // A single slash, as in "/x", keeps the base's authority and replaces its whole
                // path.
                copy_authority_from_base();
                state_ = State::path;
                --pointer_;
            }
            return true;
        case State::special_authority_ignore_slashes:
            if (c != U'/' && c != U'\\') {
                state_ = State::authority;
                --pointer_;
            }
            return true;
        case State::authority:
            return authority_state(c);
        case State::host:
            return host_state(c);
        case State::port:
            return port_state(c);
        case State::file:
            file_state(c);
            return true;
        case State::file_slash:
            file_slash_state(c);
            return true;
        case State::file_host:
            return file_host_state(c);
        case State::path_start:
            path_start_state(c);
            return true;
        case State::path:
            path_state(c);
            return true;
        case State::opaque_path:
            opaque_path_state(c);
            return true;
        case State::query:
            query_state(c);
            return true;
        case State::fragment:
            if (c != kEof) {
                // Every way into this state sets the fragment first.
                // NOLINTNEXTLINE(bugprone-unchecked-optional-access)
                percent_encode(*url_.fragment_, c, EncodeSet::fragment);
            }
            return true;
    }
    return false;
}

bool UrlParser::scheme_state(char32_t c) {
    if (is_ascii_alphanumeric(c) || c == U'+' || c == U'-' || c == U'.') {
        buffer_.push_back(ascii_lower(c));
        return true;
    }
    if (c != U':') {
        // Not a scheme after all: start over from the first code point.
        buffer_.clear();
        state_ = State::no_scheme;
        // The loop's increment turns -1 into 0, so the text is read again from the start as a
        // relative reference. "a/b" takes this way at its slash.
        pointer_ = -1;
        return true;
    }
    url_.scheme_ = narrow_ascii(buffer_);
    buffer_.clear();
    if (url_.scheme_ == "file") {
        state_ = State::file;
    } else if (special() && base_ != nullptr && base_->scheme_ == url_.scheme_) {
        state_ = State::special_relative_or_authority;
    } else if (special()) {
        state_ = State::special_authority_slashes;
    } else if (remaining_starts_with(U'/')) {
        state_ = State::path_or_authority;
        // Steps over the slash just seen, so the next state looks at the code point after it: a
        // second slash starts an authority, anything else a path.
        ++pointer_;
    } else {
        url_.opaque_path_ = true;
        url_.path_.assign(1, std::string());
        state_ = State::opaque_path;
    }
    return true;
}

bool UrlParser::no_scheme_state(char32_t c) {
    // Without a base there is nothing to resolve against. A base with an opaque path can only take
    // a fragment: "#a" works against "mailto:x", "b" fails.
    if (base_ == nullptr || (base_->opaque_path_ && c != U'#')) {
        return false;
    }
    if (base_->opaque_path_) {
        url_.scheme_ = base_->scheme_;
        url_.opaque_path_ = true;
        url_.path_ = base_->path_;
        url_.query_ = base_->query_;
        url_.fragment_ = std::string();
        state_ = State::fragment;
    } else {
        state_ = base_->scheme_ == "file" ? State::file : State::relative;
        --pointer_;
    }
    return true;
}

void UrlParser::relative_state(char32_t c) {
    url_.scheme_ = base_->scheme_;
    if (c == U'/' || special_backslash(c)) {
        state_ = State::relative_slash;
        return;
    }
    copy_authority_from_base();
    url_.path_ = base_->path_;
    url_.query_ = base_->query_;
    if (c == U'?') {
        url_.query_ = std::string();
        state_ = State::query;
    } else if (c == U'#') {
        url_.fragment_ = std::string();
        state_ = State::fragment;
    } else if (c != kEof) {
        url_.query_.reset();
        shorten_path();
        state_ = State::path;
        --pointer_;
    }
}

// Collects text until it is clear what it was: an "@" turns it into credentials, the end of the
// authority turns it into host and port.
bool UrlParser::authority_state(char32_t c) {
    if (c == U'@') {
        if (at_sign_seen_) {
            // A further "@" shows that the previous one belonged to the credentials, so it is put
            // back in escaped form. In "a@b@h" the username becomes "a%40b" and the host is "h".
            buffer_.insert(0, U"%40");
        }
        at_sign_seen_ = true;
        for (char32_t code_point : buffer_) {
            // Only the first colon separates username from password. Later ones are part of the
            // password, also when they come after another "@".
            if (code_point == U':' && !password_token_seen_) {
                password_token_seen_ = true;
                continue;
            }
            percent_encode(password_token_seen_ ? url_.password_ : url_.username_, code_point,
                           EncodeSet::userinfo);
        }
        buffer_.clear();
    } else if (c == kEof || c == U'/' || c == U'?' || c == U'#' || special_backslash(c)) {
        if (at_sign_seen_ && buffer_.empty()) {
            return false;  // host-missing
        }
        // Goes back to just before the first buffered code point, so that the host state reads the
        // same text again. With "h" at index 7 and "/" at 8, 8 - 2 = 6, and the loop moves on to
        // 7.
        pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
        buffer_.clear();
        state_ = State::host;
    } else {
        buffer_.push_back(c);
    }
    return true;
}

bool UrlParser::host_state(char32_t c) {
    // Colons inside brackets belong to an IPv6 address and don't start a port.
    if (c == U':' && !inside_brackets_) {
        if (buffer_.empty()) {
            return false;  // host-missing
        }
        const auto host = parse_host(buffer_, !special());
        if (!host) {
            return false;
        }
        set_host(*host);
        buffer_.clear();
        state_ = State::port;
    } else if (c == kEof || c == U'/' || c == U'?' || c == U'#' || special_backslash(c)) {
        // The delimiter is left for the path start state, which needs to see it.
        --pointer_;
        if (special() && buffer_.empty()) {
            return false;  // host-missing
        }
        const auto host = parse_host(buffer_, !special());
        if (!host) {
            return false;
        }
        set_host(*host);
        buffer_.clear();
        state_ = State::path_start;
    } else {
        if (c == U'[') {
            inside_brackets_ = true;
        } else if (c == U']') {
            inside_brackets_ = false;
        }
        buffer_.push_back(c);
    }
    return true;
}

bool UrlParser::port_state(char32_t c) {
    if (is_ascii_digit(c)) {
        buffer_.push_back(c);
        return true;
    }
    if (c != kEof && c != U'/' && c != U'?' && c != U'#' && !special_backslash(c)) {
        return false;  // port-invalid
    }
    if (!buffer_.empty()) {
        std::uint32_t port = 0;
        for (char32_t digit : buffer_) {
            port = port * 10 + (digit - U'0');
            // Checking after each digit keeps the sum from overflowing however long the number is.
            // Leading zeros are harmless: "00080" is 80.
            if (port > 65535) {
                return false;  // port-out-of-range
            }
        }
        const auto value = static_cast<std::uint16_t>(port);
        // For a scheme without a default port the optional is empty and equals no value, so the
        // port is kept.
        if (default_port(url_.scheme_) == value) {
            url_.port_.reset();
        } else {
            url_.port_ = value;
        }
        buffer_.clear();
    }
    state_ = State::path_start;
    --pointer_;
    return true;
}

}  // namespace detail

std::optional<Url> parse(std::string_view input, const Url* base) {
    return detail::UrlParser(input, base).run();
}

}  // namespace fenra::url
