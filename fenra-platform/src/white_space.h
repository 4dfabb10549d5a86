#pragma once

#include <string_view>

namespace fenra::platform::detail {

// `text` without Unicode White_Space (the ASCII blanks and line breaks among them) at either
// end, which is what trimming means wherever this library reads a setting. Bytes that are not
// well-formed UTF-8 are not white space: trimming stops at them.
std::string_view trim_white_space(std::string_view text);

}  // namespace fenra::platform::detail
