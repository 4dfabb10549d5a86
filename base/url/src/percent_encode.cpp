// UTF-8 decoding and encoding, the percent-encode sets, percent-encoding and -decoding.

#include "internal.h"

namespace fenra::url::detail {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Gives -1 for a character that is not a hex digit, so callers must check the sign before using
// the value.
int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Takes an unsigned char because a negative value would index outside the digit table. 0xE9 gives
// "%E9".
void append_percent_byte(std::string& out, unsigned char byte) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out.push_back('%');
    out.push_back(kHex[byte >> 4U]);
    out.push_back(kHex[byte & 0xFU]);
}

}  // namespace

// The Encoding standard's UTF-8 decoder, step by step in its order.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
std::u32string decode_utf8(std::string_view bytes) {
    // The decoder of the Encoding Standard, with replacement.
    std::u32string out;
    // Each code point written uses up at least one byte, so the output never outgrows this.
    out.reserve(bytes.size());
    char32_t code_point = 0;
    // Between bytes, needed is the count of continuation bytes the lead byte called for (0 outside
    // a sequence), seen is how many have come, and lower and upper bound the next one.
    int needed = 0;
    int seen = 0;
    unsigned lower = 0x80;
    unsigned upper = 0xBF;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (needed == 0) {
            if (byte <= 0x7F) {
                out.push_back(byte);
            } else if (byte >= 0xC2 && byte <= 0xDF) {
                needed = 1;
                code_point = byte & 0x1FU;
            } else if (byte >= 0xE0 && byte <= 0xEF) {
                // The second byte has a narrower range after some leads: below 0xA0 after 0xE0
                // would be an overlong form, and above 0x9F after 0xED would be a surrogate.
                lower = byte == 0xE0 ? 0xA0 : 0x80;
                upper = byte == 0xED ? 0x9F : 0xBF;
                needed = 2;
                code_point = byte & 0xFU;
            } else if (byte >= 0xF0 && byte <= 0xF4) {
                // After 0xF0 a second byte below 0x90 would be overlong, and after 0xF4 one above
                // 0x8F would pass U+10FFFF.
                lower = byte == 0xF0 ? 0x90 : 0x80;
                upper = byte == 0xF4 ? 0x8F : 0xBF;
                needed = 3;
                code_point = byte & 0x7U;
            } else {
                // A stray continuation byte, 0xC0, 0xC1 or anything from 0xF5 up cannot start a
                // sequence, and each gives one replacement.
                out.push_back(kReplacement);
            }
            continue;
        }
        if (byte < lower || byte > upper) {
            // The sequence ends before this byte, which is read again on its own.
            code_point = 0;
            needed = 0;
            seen = 0;
            lower = 0x80;
            upper = 0xBF;
            out.push_back(kReplacement);
            // Cancels the loop's increment. With needed back at 0 the byte is now taken as a
            // start, so E2 82 41 gives U+FFFD and then "A", and the loop cannot stall.
            --i;
            continue;
        }
        // The narrowed range holds for the second byte only.
        lower = 0x80;
        upper = 0xBF;
        // For E2 82 AC the value goes 0x2, 0x82, 0x20AC.
        code_point = (code_point << 6U) | (byte & 0x3FU);
        if (++seen == needed) {
            out.push_back(code_point);
            code_point = 0;
            needed = 0;
            seen = 0;
        }
    }
    // Input that stops inside a sequence gives one replacement, however many of its bytes were
    // read.
    if (needed != 0) {
        out.push_back(kReplacement);
    }
    return out;
}

// Does not check its argument, so callers must pass Unicode scalar values, as decode_utf8
// produces. U+00FC becomes C3 BC.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6U)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3FU)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12U)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6U) & 0x3FU)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3FU)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18U)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12U) & 0x3FU)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6U) & 0x3FU)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3FU)));
    }
}

std::string encode_utf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) {
        append_utf8(out, c);
    }
    return out;
}

// The sets build on each other by recursion: userinfo contains path, which contains query.
// Fragment stands apart, with "`" but without "#". "%" is in none of them, so escapes already in
// the input are not encoded twice.
bool in_encode_set(char32_t c, EncodeSet set) {
    // C0 control percent-encode set: C0 controls and everything above U+007E.
    if (c < 0x20 || c > 0x7E) {
        return true;
    }
    switch (set) {
        case EncodeSet::c0_control:
            return false;
        case EncodeSet::fragment:
            return c == U' ' || c == U'"' || c == U'<' || c == U'>' || c == U'`';
        case EncodeSet::query:
            return c == U' ' || c == U'"' || c == U'#' || c == U'<' || c == U'>';
        case EncodeSet::special_query:
            return in_encode_set(c, EncodeSet::query) || c == U'\'';
        case EncodeSet::path:
            return in_encode_set(c, EncodeSet::query) || c == U'?' || c == U'^' || c == U'`' ||
                   c == U'{' || c == U'}';
        case EncodeSet::userinfo:
            return in_encode_set(c, EncodeSet::path) || c == U'/' || c == U':' || c == U';' ||
                   c == U'=' || c == U'@' || (c >= U'[' && c <= U'^') || c == U'|';
    }
    return true;
}

// What passes unencoded lies between 0x20 and 0x7E, so the cast to char loses nothing. Otherwise
// each UTF-8 byte gets its own escape: U+20AC becomes "%E2%82%AC".
void percent_encode(std::string& out, char32_t c, EncodeSet set) {
    if (!in_encode_set(c, set)) {
        out.push_back(static_cast<char>(c));
        return;
    }
    std::string bytes;
    append_utf8(bytes, c);
    for (char byte : bytes) {
        append_percent_byte(out, static_cast<unsigned char>(byte));
    }
}

void percent_encode(std::string& out, std::u32string_view text, EncodeSet set) {
    for (char32_t c : text) {
        percent_encode(out, c, set);
    }
}

}  // namespace fenra::url::detail

namespace fenra::url {

// Makes a single pass, so "%2541" gives "%41" and not "A". The result is raw bytes and need not be
// valid UTF-8; a "%" without two hex digits after it is copied as it is.
std::string percent_decode(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '%' && i + 2 < bytes.size() && detail::hex_value(bytes[i + 1]) >= 0 &&
            detail::hex_value(bytes[i + 2]) >= 0) {
            out.push_back(static_cast<char>((detail::hex_value(bytes[i + 1]) * 16) +
                                            detail::hex_value(bytes[i + 2])));
            // Skips the two digits; the loop's own increment passes the "%".
            i += 2;
        } else {
            out.push_back(bytes[i]);
        }
    }
    return out;
}

}  // namespace fenra::url
