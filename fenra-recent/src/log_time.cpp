#include "log_time.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace fenra::recent::detail {
namespace {

constexpr bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

constexpr int two_digits(const char* at) {
    return ((at[0] - '0') * 10) + (at[1] - '0');
}

// Eight characters as one word, the first in the lowest byte (on a little-endian machine).
inline std::uint64_t load8(const char* at) {
    std::uint64_t word = 0;
    std::memcpy(&word, at, sizeof word);
    return word;
}

inline unsigned byte_at(std::uint64_t word, unsigned lane) {
    return static_cast<unsigned>((word >> (8 * lane)) & 0xFF);
}

// True when every byte of `word` in the lanes of `mask` is an ASCII digit; `values` then has
// the digits' values in those lanes and zero elsewhere. A byte is a digit when XOR '0' leaves
// at most 9: nothing in the high half, and no carry into it when 6 is added.
inline bool digits_in(std::uint64_t word, std::uint64_t mask, std::uint64_t& values) {
    constexpr std::uint64_t kZeros = 0x3030'3030'3030'3030;
    constexpr std::uint64_t kHighHalves = 0xF0F0'F0F0'F0F0'F0F0;
    constexpr std::uint64_t kSixes = 0x0606'0606'0606'0606;
    values = (word ^ kZeros) & mask;
    return (values & kHighHalves) == 0 && ((values + kSixes) & kHighHalves & mask) == 0;
}

// How many of the eight characters in `word` from the first on are ASCII digits. A byte is
// one when XOR '0' leaves at most 9; a carry out of a byte that is not one only reaches
// later bytes, which are not counted.
inline std::size_t leading_digits(std::uint64_t word) {
    constexpr std::uint64_t kZeros = 0x3030'3030'3030'3030;
    constexpr std::uint64_t kHighHalves = 0xF0F0'F0F0'F0F0'F0F0;
    constexpr std::uint64_t kSixes = 0x0606'0606'0606'0606;
    const std::uint64_t values = word ^ kZeros;
    const std::uint64_t not_digits = (values | (values + kSixes)) & kHighHalves;
    return not_digits == 0 ? 8 : static_cast<std::size_t>(std::countr_zero(not_digits)) / 8;
}

// The number the eight digits in `word` write, the first the most significant; bytes shifted
// in as zero count as leading zeros.
inline std::uint32_t eight_digits(std::uint64_t word) {
    std::uint64_t value = word & 0x0F0F'0F0F'0F0F'0F0F;
    value = ((value * (10 * 256 + 1)) >> 8) & 0x00FF'00FF'00FF'00FF;
    value = ((value * (100 * 65536 + 1)) >> 16) & 0x0000'FFFF'0000'FFFF;
    value = (value * (10000 * (std::uint64_t{1} << 32) + 1)) >> 32;
    return static_cast<std::uint32_t>(value);
}

constexpr bool is_leap_year(unsigned year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// The tables live at namespace scope: a constexpr array local to a function is built on the
// stack on every call.
constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Days before the first of each month in a year that starts in March, so that a leap day
// falls at the end.
constexpr unsigned kDaysBefore[] = {306, 337, 0, 31, 61, 92, 122, 153, 184, 214, 245, 275};

// What a fraction of n digits is multiplied by to give nanoseconds.
constexpr std::uint32_t kFractionScale[] = {
    1'000'000'000, 100'000'000, 10'000'000, 1'000'000, 100'000, 10'000, 1'000, 100, 10, 1};

constexpr unsigned days_in_month(unsigned year, unsigned month) {
    return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar, for years 0 to 9999.
// Counted from 400 years earlier (one whole cycle of the calendar), so that all of it is
// unsigned arithmetic the compiler turns into multiplications.
constexpr std::int64_t days_from_civil(unsigned year, unsigned month, unsigned day) {
    const unsigned shifted = year + 400 - (month <= 2 ? 1 : 0);
    const unsigned day_of_year = kDaysBefore[month - 1] + day - 1;
    const unsigned days =
        (shifted * 365) + (shifted / 4) - (shifted / 100) + (shifted / 400) + day_of_year;
    return std::int64_t{days} - 719468 - 146097;
}
static_assert(days_from_civil(1970, 1, 1) == 0);
static_assert(days_from_civil(2000, 3, 1) == 11017);
static_assert(days_from_civil(0, 1, 1) == -719528);

}  // namespace

// The log time's fields one after another, unrolled for speed (it is read for every line).
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
std::optional<rfc3339::Instant> parse_log_time(std::string_view text) {
    const char* const at = text.data();
    const std::size_t size = text.size();
    // Positions 0 to 18 hold "YYYY-MM-DDTHH:MM:SS"; the shortest full text adds "Z". They are
    // checked eight at a time: "YYYY-MM-", "DDTHH:MM" and "HH:MM:SS" (from position 11).
    if (std::endian::native != std::endian::little || size < 20) {
        return rfc3339::parse(text);
    }
    const std::uint64_t date = load8(at);
    const std::uint64_t clock = load8(at + 8);
    const std::uint64_t seconds_part = load8(at + 11);
    std::uint64_t date_digits = 0;
    std::uint64_t clock_digits = 0;
    std::uint64_t second_digits = 0;
    // A lower case letter differs from its capital only in bit 0x20.
    if ((date & 0xFF00'00FF'0000'0000) != 0x2D00'002D'0000'0000 ||
        (byte_at(clock, 2) | 0x20) != 't' || byte_at(clock, 5) != ':' ||
        byte_at(seconds_part, 5) != ':' || !digits_in(date, 0x00FF'FF00'FFFF'FFFF, date_digits) ||
        !digits_in(clock, 0xFFFF'00FF'FF00'FFFF, clock_digits) ||
        !digits_in(seconds_part, 0xFFFF'0000'0000'0000, second_digits)) {
        return rfc3339::parse(text);
    }
    // Each lane now holds its digit's value; ten times a lane plus the next is the number of
    // the pair that starts there (at most 99, so no lane spills into the next).
    const std::uint64_t date_pairs = (date_digits * 10) + (date_digits >> 8);
    const std::uint64_t clock_pairs = (clock_digits * 10) + (clock_digits >> 8);
    const std::uint64_t second_pairs = (second_digits * 10) + (second_digits >> 8);
    const unsigned year = (byte_at(date_pairs, 0) * 100) + byte_at(date_pairs, 2);
    const unsigned month = byte_at(date_pairs, 5);
    const unsigned day = byte_at(clock_pairs, 0);
    const unsigned hour = byte_at(clock_pairs, 3);
    const unsigned minute = byte_at(clock_pairs, 6);
    const unsigned second = byte_at(second_pairs, 6);
    if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 ||
        minute > 59 || second > 59) {
        return rfc3339::parse(text);
    }

    std::size_t next = 19;
    std::uint32_t nanos = 0;
    if (at[next] == '.') {
        const std::size_t first = ++next;
        if (size - first >= 8) {
            // Up to eight digits at once: an offset follows the fraction, so eight bytes are
            // there to read.
            const std::uint64_t word = load8(at + first);
            const std::size_t count = leading_digits(word);
            if (count > 0) {
                nanos = eight_digits(word << (8 * (8 - count)));
                next = first + count;
            }
        }
        for (; next < size && is_digit(at[next]); ++next) {
            if (next - first < 9) {
                nanos = nanos * 10 + static_cast<std::uint32_t>(at[next] - '0');
            }
        }
        if (next == first) {
            return rfc3339::parse(text);
        }
        nanos *= kFractionScale[std::min<std::size_t>(next - first, 9)];
    }

    int offset = 0;
    if (next + 1 == size && (at[next] == 'Z' || at[next] == 'z')) {
        offset = 0;
    } else if (next + 6 == size && (at[next] == '+' || at[next] == '-') && is_digit(at[next + 1]) &&
               is_digit(at[next + 2]) && at[next + 3] == ':' && is_digit(at[next + 4]) &&
               is_digit(at[next + 5]) && two_digits(at + next + 1) <= 23 &&
               two_digits(at + next + 4) <= 59) {
        offset = (two_digits(at + next + 1) * 3600 + two_digits(at + next + 4) * 60) *
                 (at[next] == '-' ? -1 : 1);
    } else {
        return rfc3339::parse(text);
    }
    const std::int64_t seconds = (days_from_civil(year, month, day) * 86400) +
                                 std::int64_t{(hour * 3600) + (minute * 60) + second} - offset;
    return rfc3339::Instant{seconds, nanos};
}

}  // namespace fenra::recent::detail
