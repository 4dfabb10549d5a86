/*
 * Trims Unicode white space from both ends of UTF-8 text without copying it. The trim loop asks
 * for the byte length of one white space character at an end and drops that many bytes until the
 * answer is 0. The result is a view into the caller's text, so it must not outlive that text.
 */
#include <hub/white_space.h>

#include <algorithm>
#include <array>

namespace fenra::hub {

namespace {

// Unicode's White_Space code points above ASCII, in UTF-8.
constexpr std::array<std::string_view, 19> kWideWhiteSpace = {
    "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003",
    "\u2004", "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200A",
    "\u2028", "\u2029", "\u202F", "\u205F", "\u3000",
};

// '\t' to '\r' is one unbroken range: tab, line feed, vertical tab, form feed and carriage return.
bool ascii_white_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The length of the white space that `text` starts with (or ends with), 0 for none.
std::size_t leading(std::string_view text) {
    if (!text.empty() && ascii_white_space(text.front())) {
        return 1;
    }
    auto it = std::ranges::find_if(kWideWhiteSpace,
                                   [text](std::string_view ws) { return text.starts_with(ws); });
    return it == kWideWhiteSpace.end() ? 0 : it->size();
}

std::size_t trailing(std::string_view text) {
    if (!text.empty() && ascii_white_space(text.back())) {
        return 1;
    }
    auto it = std::ranges::find_if(kWideWhiteSpace,
                                   [text](std::string_view ws) { return text.ends_with(ws); });
    return it == kWideWhiteSpace.end() ? 0 : it->size();
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
    while (std::size_t n = leading(text)) {
        text.remove_prefix(n);
    }
    while (std::size_t n = trailing(text)) {
        text.remove_suffix(n);
    }
    return text;
}

}  // namespace fenra::hub
