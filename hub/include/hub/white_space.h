#pragma once

#include <string_view>

namespace fenra::hub {

// `text` (UTF-8) without the white space at either end: the characters with Unicode's
// White_Space property, the ASCII blanks and line breaks among them.
std::string_view trim_white_space(std::string_view text);

}  // namespace fenra::hub
