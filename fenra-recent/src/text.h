#pragma once

#include <string>
#include <string_view>

namespace fenra::recent::detail {

// The bytes with every byte that is not part of valid UTF-8 replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

bool is_utf8(std::string_view bytes);

// True when the text has a character outside Unicode's White_Space set. Bytes that are not
// UTF-8 count as such characters.
bool has_visible_character(std::string_view text);

}  // namespace fenra::recent::detail
