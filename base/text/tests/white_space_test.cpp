/*
 * Checks trimming, the two character classes and the search for visible content with tables of
 * inputs and answers. The text cases mix Unicode blanks, zero-width characters and broken UTF-8,
 * so they also cover how the functions step over multi-byte and ill-formed input.
 */
#include <base/text/white_space.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <utility>

namespace {

using fenra::text::has_visible_character;
using fenra::text::is_control;
using fenra::text::is_white_space;
using fenra::text::trim_white_space;

TEST(WhiteSpace, TrimsUnicodeWhiteSpaceAtBothEndsOnly) {
    // In the fourth row the blanks at the ends take two or three bytes, and the U+3000 between the
    // letters has to stay.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", ""},
        {" \t\n\v\f\r", ""},
        {"  a b  ", "a b"},
        {"\u00A0\u2003a\u3000b\u202F\u0085", "a\u3000b"},
        // Neither a control nor a zero-width space is white space.
        {"\x01"
         "a\x01",
         "\x01"
         "a\x01"},
        {"\u200Ba\u200B", "\u200Ba\u200B"},
        // A lone lead byte of a wide blank is not one.
        {"a\xe3\x80", "a\xe3\x80"},
        {"\xe3\x80 a", "\xe3\x80 a"},
        // Ill-formed bytes stop trimming, but a blank after them still goes.
        {"\xff\u2000", "\xff"},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(trim_white_space(input), expected) << '"' << input << '"';
    }
}

TEST(WhiteSpace, KnowsTheWhiteSpaceAndControlCharacters) {
    // The two classes overlap: tab, CR and U+0085 are in both, while U+00A0 is white space alone
    // and U+007F a control alone.
    struct Case {
        char32_t code_point;
        bool white_space;
        bool control;
    };
    const Case cases[] = {
        {U'\t', true, true},   {U'\r', true, true},   {U' ', true, false},
        {0x85, true, true},    {0xA0, true, false},   {0x1680, true, false},
        {0x2000, true, false}, {0x200A, true, false}, {0x200B, false, false},
        {0x2028, true, false}, {0x2029, true, false}, {0x202F, true, false},
        {0x205F, true, false}, {0x3000, true, false}, {0xFEFF, false, false},
        {0x00, false, true},   {0x1F, false, true},   {0x7F, false, true},
        {0x9F, false, true},   {U'a', false, false},
    };
    for (const Case& c : cases) {
        // The cast prints the number: C++20 has no stream output for char32_t on a narrow stream.
        EXPECT_EQ(is_white_space(c.code_point), c.white_space)
            << std::hex << static_cast<std::uint32_t>(c.code_point);
        EXPECT_EQ(is_control(c.code_point), c.control)
            << std::hex << static_cast<std::uint32_t>(c.code_point);
    }
}

TEST(WhiteSpace, SeesAVisibleCharacterInAnythingButWhiteSpace) {
    // The NUL row needs its length spelled out, since a plain "\0" literal would make an empty
    // view, for which the answer is the opposite.
    const std::pair<std::string_view, bool> cases[] = {
        {"", false},
        {" \t\u00A0\u3000", false},
        {" a ", true},
        {"\u200B", true},
        {std::string_view("\0", 1), true},
        // Bytes that are not UTF-8 are not blank.
        {" \xff ", true},
        {"\xe3\x80", true},
    };
    for (const auto& [input, visible] : cases) {
        EXPECT_EQ(has_visible_character(input), visible) << '"' << input << '"';
    }
}

}  // namespace
