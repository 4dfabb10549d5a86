/*
 * Walks raw bytes one character at a time to validate, repair or trim them. The three loops share
 * decode_front, which consumes at least one byte even when the input is ill-formed, so each pass
 * moves forward and the loop ends. They check for remaining bytes first, because decode_front
 * reads the first byte unconditionally.
 */
#include "utf8.h"

namespace fenra::signin::detail {
namespace {

bool in_range(unsigned char byte, unsigned char low, unsigned char high) {
    return byte >= low && byte <= high;
}

}  // namespace

DecodedChar decode_front(std::string_view bytes) {
    const auto lead = static_cast<unsigned char>(bytes[0]);
    if (lead < 0x80) {
        return {lead, 1, true};
    }
    std::size_t length = 0;
    char32_t code_point = 0;
    // The second byte's range depends on the lead byte (no overlongs, no surrogates,
    // nothing above U+10FFFF); every later byte is a plain continuation byte.
    unsigned char second_low = 0x80;
    unsigned char second_high = 0xBF;
    if (in_range(lead, 0xC2, 0xDF)) {
        length = 2;
        code_point = lead & 0x1F;
    } else if (in_range(lead, 0xE0, 0xEF)) {
        length = 3;
        code_point = lead & 0x0F;
        // After E0, a second byte below A0 would encode a value that fits in two bytes: E0 80 is
        // refused at its second byte.
        if (lead == 0xE0)
            second_low = 0xA0;
        if (lead == 0xED)
            second_high = 0x9F;
    } else if (in_range(lead, 0xF0, 0xF4)) {
        length = 4;
        code_point = lead & 0x07;
        if (lead == 0xF0)
            second_low = 0x90;
        if (lead == 0xF4)
            second_high = 0x8F;
    } else {
        // Lands here for a stray continuation byte (80 to BF) and for C0, C1 and F5 to FF, which
        // can start no character.
        return {0, 1, false};
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (i >= bytes.size()) {
            return {0, i, false};
        }
        const auto byte = static_cast<unsigned char>(bytes[i]);
        const unsigned char low = i == 1 ? second_low : 0x80;
        const unsigned char high = i == 1 ? second_high : 0xBF;
        if (!in_range(byte, low, high)) {
            // The offending byte is not consumed, as it may start a character of its own: E2 82 41
            // gives an invalid length of 2, and 41 is then read as "A".
            return {0, i, false};
        }
        // Each later byte adds six bits: C3 A9 starts as 3, and 3 * 64 + 0x29 gives U+00E9.
        code_point = (code_point << 6) | (byte & 0x3F);
    }
    return {code_point, length, true};
}

bool is_valid_utf8(std::string_view bytes) {
    while (!bytes.empty()) {
        const DecodedChar decoded = decode_front(bytes);
        if (!decoded.valid) {
            return false;
        }
        bytes.remove_prefix(decoded.length);
    }
    return true;
}

std::string to_valid_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        const DecodedChar decoded = decode_front(bytes);
        if (decoded.valid) {
            out.append(bytes.substr(0, decoded.length));
        } else {
            // One bad byte can grow to three here, so the reserved size is not an upper bound.
            out.append("\xEF\xBF\xBD");
        }
        bytes.remove_prefix(decoded.length);
    }
    return out;
}

bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

bool is_control(char32_t c) {
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

std::string_view trim_space(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = 0;  // one past the last byte that is not white space
    bool seen_content = false;
    std::size_t at = 0;
    while (at < text.size()) {
        const DecodedChar decoded = decode_front(text.substr(at));
        const bool space = decoded.valid && is_unicode_space(decoded.code_point);
        if (!space) {
            if (!seen_content) {
                begin = at;
                seen_content = true;
            }
            // Moves on with each character that is not white space, so inner spaces survive: " a b
            // " ends with begin 1 and end 4, which gives "a b".
            end = at + decoded.length;
        }
        at += decoded.length;
    }
    return seen_content ? text.substr(begin, end - begin) : std::string_view{};
}

}  // namespace fenra::signin::detail
