#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// UTF-8 handling for text that arrives as raw bytes (request lines, settings text, web
// addresses). GLib's validator refuses NUL bytes and its repair replaces every bad byte
// separately; both differ from the Unicode recommendation followed here, which replaces
// each maximal ill-formed subpart with one U+FFFD.
namespace fenra::signin::detail {

struct DecodedChar {
    char32_t code_point;  // meaningless when !valid
    std::size_t length;   // bytes consumed, at least 1 for non-empty input
    bool valid;
};

// Decodes the character at the front of `bytes`, which must not be empty.
DecodedChar decode_front(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

// `bytes` with every ill-formed subpart replaced by U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

// Unicode White_Space (the characters Unicode-aware trimming and splitting skip).
bool is_unicode_space(char32_t code_point);

// Unicode general category Cc.
bool is_control(char32_t code_point);

// `text` without Unicode white space at either end. Ill-formed bytes are not white space.
std::string_view trim_space(std::string_view text);

}  // namespace fenra::signin::detail
