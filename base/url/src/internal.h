#pragma once

// Pieces shared by the parser's source files; not part of the library's public face.

#include <base/url/percent_decode.h>
#include <base/url/url.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fenra::url::detail {

// ---- percent_encode.cpp -------------------------------------------------------------

// The URL Standard's percent-encode sets.
enum class EncodeSet : std::uint8_t { c0_control, fragment, query, special_query, path, userinfo };

// Decodes UTF-8 as the WHATWG decoder does: each maximal invalid subpart becomes U+FFFD.
std::u32string decode_utf8(std::string_view bytes);

// Appends the UTF-8 encoding of `c` (a Unicode scalar value) to `out`.
void append_utf8(std::string& out, char32_t c);
std::string encode_utf8(std::u32string_view text);

bool in_encode_set(char32_t c, EncodeSet set);

// "UTF-8 percent-encode c using set", appended to `out`.
void percent_encode(std::string& out, char32_t c, EncodeSet set);
void percent_encode(std::string& out, std::u32string_view text, EncodeSet set);

constexpr bool is_ascii_alpha(char32_t c) {
    return (c | 0x20) >= U'a' && (c | 0x20) <= U'z';
}
constexpr bool is_ascii_digit(char32_t c) {
    return c >= U'0' && c <= U'9';
}
constexpr bool is_ascii_hex_digit(char32_t c) {
    return is_ascii_digit(c) || ((c | 0x20) >= U'a' && (c | 0x20) <= U'f');
}
constexpr bool is_ascii_alphanumeric(char32_t c) {
    return is_ascii_alpha(c) || is_ascii_digit(c);
}
constexpr char32_t ascii_lower(char32_t c) {
    return c >= U'A' && c <= U'Z' ? c + 0x20 : c;
}

// ---- host.cpp -----------------------------------------------------------------------

struct Host {
    HostKind kind = HostKind::none;
    std::string serialized;  // as the host serialiser writes it
};

// The host parser. `is_opaque` is "not special". Refuses domains that need IDNA (see the
// public header).
std::optional<Host> parse_host(std::u32string_view input, bool is_opaque);

}  // namespace fenra::url::detail
