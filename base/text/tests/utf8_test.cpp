/*
 * Checks the decoder, the validator and both repair rules against tables of byte sequences. One
 * table holds the expected text for each rule and is used twice: first against the written
 * answers, then, for the byte rule, against GLib itself. A second table checks what the decoder
 * reports for a single front.
 */
#include <base/text/utf8.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

namespace {

using fenra::text::decode_front;
using fenra::text::is_valid_utf8;
using fenra::text::replace_ill_formed_bytes;
using fenra::text::replace_ill_formed_subparts;

using namespace std::string_view_literals;

// Being constexpr, it is ready before kRepairCases is built at start-up through fffd().
constexpr std::string_view kFffd = "\xEF\xBF\xBD";

std::string fffd(int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += kFffd;
    }
    return out;
}

// The repaired texts are std::string because they are put together at run time and may hold a NUL.
struct RepairCase {
    std::string_view label;
    std::string_view bytes;
    bool valid;
    std::string by_subpart;
    std::string by_byte;
};

// The two rules differ exactly where an ill-formed subpart is longer than one byte.
const RepairCase kRepairCases[] = {
    {"empty", ""sv, true, "", ""},
    {"ASCII with NUL", "a\0b"sv, true, std::string("a\0b", 3), std::string("a\0b", 3)},
    {"two to four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"sv, true,
     "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
    {"lone continuation", "a\x80z"sv, false, "a" + fffd(1) + "z", "a" + fffd(1) + "z"},
    {"truncated three-byte", "a\xE2\x82z"sv, false, "a" + fffd(1) + "z", "a" + fffd(2) + "z"},
    {"truncated four-byte at end", "\xF0\x9F\x98"sv, false, fffd(1), fffd(3)},
    {"overlong two-byte", "\xC0\xAF"sv, false, fffd(2), fffd(2)},
    {"overlong three-byte", "\xE0\x80\xAF"sv, false, fffd(3), fffd(3)},
    {"surrogate", "\xED\xA0\x80"sv, false, fffd(3), fffd(3)},
    {"above U+10FFFF", "\xF4\x90\x80\x80"sv, false, fffd(4), fffd(4)},
    {"invalid lead",
     "\xFF"
     "a"sv,
     false, fffd(1) + "a", fffd(1) + "a"},
    {"bad byte beside NUL", "\xE2\x82\0x"sv, false, fffd(1) + std::string("\0x", 2),
     fffd(2) + std::string("\0x", 2)},
};

// Truncated F0 9F 98 is one subpart of three bytes, hence one mark against three. The surrogate ED
// A0 80 gives three by both rules, since A0 is already out of range after ED and each byte fails
// alone.
TEST(Utf8, ChecksAndRepairsByEachRule) {
    for (const RepairCase& c : kRepairCases) {
        EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.label;
        EXPECT_EQ(replace_ill_formed_subparts(c.bytes), c.by_subpart) << c.label;
        EXPECT_EQ(replace_ill_formed_bytes(c.bytes), c.by_byte) << c.label;
    }
}

// The byte rule is GLib's: without NUL bytes, both give the same text.
TEST(Utf8, ReplacingBytesAgreesWithGlib) {
    for (const RepairCase& c : kRepairCases) {
        // GLib counts NUL as ill-formed, and would replace the byte that is kept here.
        if (c.bytes.find('\0') != std::string_view::npos) {
            continue;
        }
        // g_utf8_make_valid returns a new string that the caller frees with g_free.
        const std::unique_ptr<gchar, decltype(&g_free)> glib(
            g_utf8_make_valid(c.bytes.data(), static_cast<gssize>(c.bytes.size())), &g_free);
        EXPECT_EQ(replace_ill_formed_bytes(c.bytes), glib.get()) << c.label;
    }
}

TEST(Utf8, DecodesTheFrontCharacter) {
    // The columns in the order the rows read best; the padding is of no account in a test.
    struct Case {  // NOLINT(clang-analyzer-optin.performance.Padding)
        std::string_view bytes;
        char32_t code_point;
        // For an ill-formed front, the bytes up to the first one that does not fit: 2 for E3 80 at
        // the end of input, 1 for E3 before 'a'.
        std::size_t length;
        bool valid;
    };
    const Case cases[] = {
        {"A", U'A', 1, true},
        {"\xC2\x85x", 0x85, 2, true},
        {"\xE3\x80\x80", 0x3000, 3, true},
        {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4, true},
        {"\xE3\x80", 0, 2, false},
        {"\xE3"
         "a",
         0, 1, false},
        {"\x80", 0, 1, false},
    };
    for (const Case& c : cases) {
        const auto decoded = decode_front(c.bytes);
        EXPECT_EQ(decoded.valid, c.valid) << c.bytes;
        EXPECT_EQ(decoded.length, c.length) << c.bytes;
        if (c.valid) {
            EXPECT_EQ(decoded.code_point, c.code_point) << c.bytes;
        }
    }
}

}  // namespace
