#pragma once

// The basic URL parser's state machine (URL Standard, "basic URL parser", without a
// state override), shared by parser.cpp (the scheme and authority states) and path.cpp
// (the file, path, query and fragment states). State and step names follow the Standard
// so they can be read side by side.

#include <algorithm>
#include <cstddef>

#include "internal.h"

namespace fenra::url::detail {

constexpr char32_t kEof = 0xFFFFFFFF;  // not a code point: "the EOF code point"

enum class State : std::uint8_t {
    scheme_start,
    scheme,
    no_scheme,
    special_relative_or_authority,
    path_or_authority,
    relative,
    relative_slash,
    special_authority_slashes,
    special_authority_ignore_slashes,
    authority,
    host,
    port,
    file,
    file_slash,
    file_host,
    path_start,
    path,
    opaque_path,
    query,
    fragment,
};

// An ASCII-only code point string as bytes.
std::string narrow_ascii(std::u32string_view s);

class UrlParser {
  public:
    UrlParser(std::string_view input, const Url* base);

    std::optional<Url> run();

  private:
    std::ptrdiff_t size() const { return static_cast<std::ptrdiff_t>(input_.size()); }
    char32_t at(std::ptrdiff_t i) const {
        return i >= 0 && i < size() ? input_[static_cast<std::size_t>(i)] : kEof;
    }
    std::u32string_view rest_from(std::ptrdiff_t i) const {  // the input from index i on
        return std::u32string_view(input_).substr(
            static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(i, 0, size())));
    }
    // "remaining starts with": the code points after the pointer.
    bool remaining_starts_with(char32_t c) const { return at(pointer_ + 1) == c; }

    bool special() const { return is_special_scheme(url_.scheme_); }
    bool special_backslash(char32_t c) const { return c == U'\\' && special(); }
    void set_host(const Host& host) {
        url_.host_kind_ = host.kind;
        url_.host_ = host.serialized;
    }
    void set_empty_host() { set_host(Host{HostKind::empty, {}}); }
    void copy_host_from_base() {
        url_.host_kind_ = base_->host_kind_;
        url_.host_ = base_->host_;
    }
    void copy_authority_from_base() {
        url_.username_ = base_->username_;
        url_.password_ = base_->password_;
        copy_host_from_base();
        url_.port_ = base_->port_;
    }

    void shorten_path();

    bool step(char32_t c);
    bool scheme_state(char32_t c);
    bool no_scheme_state(char32_t c);
    void relative_state(char32_t c);
    bool authority_state(char32_t c);
    bool host_state(char32_t c);
    bool port_state(char32_t c);
    void file_state(char32_t c);
    void file_slash_state(char32_t c);
    bool file_host_state(char32_t c);
    void path_start_state(char32_t c);
    void path_state(char32_t c);
    void opaque_path_state(char32_t c);
    void query_state(char32_t c);

    const Url* base_;
    std::u32string input_;
    Url url_;
    State state_ = State::scheme_start;
    std::u32string buffer_;  // scheme, authority, host, port and file host text
    std::string segment_;    // the path segment being built, already percent-encoded
    bool at_sign_seen_ = false;
    bool inside_brackets_ = false;
    bool password_token_seen_ = false;
    std::ptrdiff_t pointer_ = 0;
};

}  // namespace fenra::url::detail
