/*
 * Classifies code points by fixed ranges and uses that to trim UTF-8 text or to look for content
 * in it. Both text functions step through with decode_front and count an ill-formed front as
 * content.
 */
#include <base/text/utf8.h>
#include <base/text/white_space.h>

namespace fenra::text {

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

bool is_control(char32_t c) {
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = 0;  // one past the last byte that is not white space
    bool seen_content = false;
    std::size_t at = 0;
    while (at < text.size()) {
        const DecodedChar decoded = decode_front(text.substr(at));
        if (!decoded.valid || !is_white_space(decoded.code_point)) {
            if (!seen_content) {
                begin = at;
                seen_content = true;
            }
            // Moves on with each piece of content, so inner blanks stay: "  a b  " gives begin 2
            // and end 5.
            end = at + decoded.length;
        }
        at += decoded.length;
    }
    // A non-empty result points into the caller's bytes, which must outlive it.
    return seen_content ? text.substr(begin, end - begin) : std::string_view{};
}

bool has_visible_character(std::string_view text) {
    while (!text.empty()) {
        const DecodedChar decoded = decode_front(text);
        if (!decoded.valid || !is_white_space(decoded.code_point)) {
            return true;
        }
        text.remove_prefix(decoded.length);
    }
    return false;
}

}  // namespace fenra::text
