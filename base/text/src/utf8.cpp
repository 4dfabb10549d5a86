/*
 * Decodes, checks and repairs UTF-8 held in raw bytes. decode_front looks at one character and
 * reports how many bytes it used; both repair functions walk the text with it and differ in how
 * far they step past a bad front. A truncated E2 82 gives one U+FFFD by subpart and two by byte.
 */
#include <base/text/utf8.h>
#include <simdjson.h>

namespace fenra::text {
namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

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
    // C0 and C1 are left out because they could lead only overlong forms of ASCII; they fall to
    // the last branch.
    if (in_range(lead, 0xC2, 0xDF)) {
        length = 2;
        code_point = lead & 0x1F;
    } else if (in_range(lead, 0xE0, 0xEF)) {
        length = 3;
        code_point = lead & 0x0F;
        if (lead == 0xE0) {
            second_low = 0xA0;
        }
        if (lead == 0xED) {
            second_high = 0x9F;
        }
    } else if (in_range(lead, 0xF0, 0xF4)) {
        length = 4;
        code_point = lead & 0x07;
        if (lead == 0xF0) {
            second_low = 0x90;
        }
        if (lead == 0xF4) {
            second_high = 0x8F;
        }
    } else {
        return {0, 1, false};
    }
    // On failure i is the number of bytes that fitted so far: for E2 82 'z' the third byte fails
    // at i = 2, so 'z' is left for the next call.
    for (std::size_t i = 1; i < length; ++i) {
        if (i >= bytes.size()) {
            return {0, i, false};
        }
        const auto byte = static_cast<unsigned char>(bytes[i]);
        const unsigned char low = i == 1 ? second_low : 0x80;
        const unsigned char high = i == 1 ? second_high : 0xBF;
        if (!in_range(byte, low, high)) {
            return {0, i, false};
        }
        // C3 A9 starts as 0x03 and becomes 0x03 << 6 | 0x29 = 0xE9.
        code_point = (code_point << 6) | (byte & 0x3F);
    }
    return {code_point, length, true};
}

bool is_valid_utf8(std::string_view bytes) {
    // simdjson's validator checks many bytes at a time and, like decode_front, accepts NUL.
    return simdjson::validate_utf8(bytes.data(), bytes.size());
}

std::string replace_ill_formed_subparts(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        const DecodedChar decoded = decode_front(bytes);
        if (decoded.valid) {
            out.append(bytes.substr(0, decoded.length));
        } else {
            out.append(kReplacementCharacter);
        }
        // decode_front consumes at least one byte, so the loop ends.
        bytes.remove_prefix(decoded.length);
    }
    return out;
}

std::string replace_ill_formed_bytes(std::string_view bytes) {
    if (is_valid_utf8(bytes)) {
        return std::string(bytes);
    }
    std::string out;
    out.reserve(bytes.size() + 8);
    while (!bytes.empty()) {
        const DecodedChar decoded = decode_front(bytes);
        if (decoded.valid) {
            out.append(bytes.substr(0, decoded.length));
            bytes.remove_prefix(decoded.length);
        } else {
            out.append(kReplacementCharacter);
            // Stepping one byte makes the rest of the subpart fail by itself: those are
            // continuation bytes, which cannot start a character.
            bytes.remove_prefix(1);
        }
    }
    return out;
}

}  // namespace fenra::text
