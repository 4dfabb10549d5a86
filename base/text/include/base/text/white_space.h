#pragma once

#include <string_view>

// Unicode's White_Space property: what trimming, splitting and "blank" mean everywhere the
// program reads text.
namespace fenra::text {

bool is_white_space(char32_t code_point);

// Unicode general category Cc.
bool is_control(char32_t code_point);

// `text` (UTF-8) without white space at either end. Ill-formed bytes are not white space:
// trimming stops at them.
std::string_view trim_white_space(std::string_view text);

// True when `text` has a character that is not white space. Ill-formed bytes count as such
// characters.
bool has_visible_character(std::string_view text);

}  // namespace fenra::text
