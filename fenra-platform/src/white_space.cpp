#include "white_space.h"

#include <glib.h>

namespace fenra::platform::detail {

namespace {

bool is_white_space(gunichar c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// The length of the white-space character that `text` starts with, 0 for none. Decoding is
// bounded by the view: the text need not end in a NUL.
std::size_t leading(std::string_view text) {
    if (text.empty()) {
        return 0;
    }
    const gunichar c = g_utf8_get_char_validated(text.data(), static_cast<gssize>(text.size()));
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2) || !is_white_space(c)) {
        return 0;
    }
    return static_cast<std::size_t>(g_unichar_to_utf8(c, nullptr));
}

std::size_t trailing(std::string_view text) {
    // A UTF-8 character is at most four bytes; try each start that could end the text.
    for (std::size_t length = 1; length <= 4 && length <= text.size(); ++length) {
        const std::string_view last = text.substr(text.size() - length);
        if (leading(last) == length) {
            return length;
        }
    }
    return 0;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
    while (const std::size_t n = leading(text)) {
        text.remove_prefix(n);
    }
    while (const std::size_t n = trailing(text)) {
        text.remove_suffix(n);
    }
    return text;
}

}  // namespace fenra::platform::detail
