/*
 * Checks, mends and inspects byte strings that may not be UTF-8. simdjson decides whether bytes
 * are valid, so lossy_utf8 copies valid input unchanged and sends the rest through GLib.
 * has_visible_character decodes one character at a time and stops at the first that is not white
 * space.
 */
#include "text.h"

#include <glib.h>
#include <simdjson.h>

#include <algorithm>
#include <memory>

namespace fenra::recent::detail {
namespace {

// Unicode's White_Space property, which is what "blank" means for a title.
bool is_white_space(gunichar c) {
    switch (c) {
        case 0x0009:
        case 0x000A:
        case 0x000B:
        case 0x000C:
        case 0x000D:
        case 0x0020:
        case 0x0085:
        case 0x00A0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

}  // namespace

std::string lossy_utf8(std::string_view bytes) {
    if (is_utf8(bytes)) {
        return std::string(bytes);
    }
    // GLib treats NUL as invalid, though it is valid UTF-8: mend each piece between NULs.
    std::string mended;
    std::size_t start = 0;
    for (;;) {
        // With no further NUL, find gives npos and min turns it into the end of the bytes, so the
        // last piece, perhaps empty, ends the loop. The bytes 'a', NUL, 0xFF become 'a', NUL,
        // U+FFFD.
        const std::size_t nul = std::min(bytes.find('\0', start), bytes.size());
        const std::unique_ptr<gchar, decltype(&g_free)> piece(
            g_utf8_make_valid(bytes.data() + start, static_cast<gssize>(nul - start)), &g_free);
        mended += piece.get();
        if (nul == bytes.size()) {
            return mended;
        }
        mended += '\0';
        start = nul + 1;
    }
}

bool is_utf8(std::string_view bytes) {
    return simdjson::validate_utf8(bytes.data(), bytes.size());
}

bool has_visible_character(std::string_view text) {
    const char* at = text.data();
    const char* const end = at + text.size();
    while (at < end) {
        const gunichar c = g_utf8_get_char_validated(at, end - at);
        // These must leave the loop here: g_utf8_next_char trusts the lead byte for its step, and
        // a sequence cut short would carry it past the end.
        if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
            return true;
        }
        if (!is_white_space(c)) {
            return true;
        }
        at = g_utf8_next_char(at);
    }
    // Empty text ends here too, as it has nothing to show.
    return false;
}

}  // namespace fenra::recent::detail
