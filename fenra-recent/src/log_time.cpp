#include "log_time.h"

#include <algorithm>
#include <cstdint>

namespace fenra::recent::detail {
namespace {

constexpr bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

constexpr int two_digits(const char* at) {
    return (at[0] - '0') * 10 + (at[1] - '0');
}

// Two characters read as digits; `not_digits` becomes non-zero when either is not one.
inline unsigned digit_pair(const char* at, unsigned& not_digits) {
    const unsigned tens = static_cast<unsigned char>(at[0]) - unsigned{'0'};
    const unsigned ones = static_cast<unsigned char>(at[1]) - unsigned{'0'};
    not_digits |= static_cast<unsigned>(tens > 9) | static_cast<unsigned>(ones > 9);
    return tens * 10 + ones;
}

constexpr bool is_leap_year(unsigned year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

constexpr unsigned days_in_month(unsigned year, unsigned month) {
    constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar, for years 0 to 9999.
// Counted from 400 years earlier (one whole cycle of the calendar), so that all of it is
// unsigned arithmetic the compiler turns into multiplications.
constexpr std::int64_t days_from_civil(unsigned year, unsigned month, unsigned day) {
    const unsigned shifted = year + 400 - (month <= 2 ? 1 : 0);
    const unsigned day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned days =
        shifted * 365 + shifted / 4 - shifted / 100 + shifted / 400 + day_of_year;
    return std::int64_t{days} - 719468 - 146097;
}
static_assert(days_from_civil(1970, 1, 1) == 0);
static_assert(days_from_civil(2000, 3, 1) == 11017);
static_assert(days_from_civil(0, 1, 1) == -719528);

}  // namespace

std::optional<rfc3339::Instant> parse_log_time(std::string_view text) {
    const char* const at = text.data();
    const std::size_t size = text.size();
    // Positions 0 to 18 hold "YYYY-MM-DDTHH:MM:SS"; the shortest full text adds "Z". A lower
    // case letter differs from its capital only in bit 0x20.
    if (size < 20 || ((at[4] ^ '-') | (at[7] ^ '-') | ((at[10] | 0x20) ^ 't') | (at[13] ^ ':') |
                      (at[16] ^ ':')) != 0) {
        return rfc3339::parse(text);
    }
    unsigned not_digits = 0;
    const unsigned year = digit_pair(at, not_digits) * 100 + digit_pair(at + 2, not_digits);
    const unsigned month = digit_pair(at + 5, not_digits);
    const unsigned day = digit_pair(at + 8, not_digits);
    const unsigned hour = digit_pair(at + 11, not_digits);
    const unsigned minute = digit_pair(at + 14, not_digits);
    const unsigned second = digit_pair(at + 17, not_digits);
    if (not_digits != 0 || month < 1 || month > 12 || day < 1 ||
        day > days_in_month(year, month) || hour > 23 || minute > 59 || second > 59) {
        return rfc3339::parse(text);
    }

    std::size_t next = 19;
    std::uint32_t nanos = 0;
    if (at[next] == '.') {
        const std::size_t first = ++next;
        for (; next < size && is_digit(at[next]); ++next) {
            if (next - first < 9) {
                nanos = nanos * 10 + static_cast<std::uint32_t>(at[next] - '0');
            }
        }
        if (next == first) {
            return rfc3339::parse(text);
        }
        constexpr std::uint32_t kScale[] = {1'000'000'000, 100'000'000, 10'000'000, 1'000'000,
                                            100'000,       10'000,      1'000,      100,
                                            10,            1};
        nanos *= kScale[std::min<std::size_t>(next - first, 9)];
    }

    int offset = 0;
    if (next + 1 == size && (at[next] == 'Z' || at[next] == 'z')) {
        offset = 0;
    } else if (next + 6 == size && (at[next] == '+' || at[next] == '-') &&
               is_digit(at[next + 1]) && is_digit(at[next + 2]) && at[next + 3] == ':' &&
               is_digit(at[next + 4]) && is_digit(at[next + 5]) &&
               two_digits(at + next + 1) <= 23 && two_digits(at + next + 4) <= 59) {
        offset = (two_digits(at + next + 1) * 3600 + two_digits(at + next + 4) * 60) *
                 (at[next] == '-' ? -1 : 1);
    } else {
        return rfc3339::parse(text);
    }
    const std::int64_t seconds = days_from_civil(year, month, day) * 86400 +
                                 std::int64_t{hour * 3600 + minute * 60 + second} - offset;
    return rfc3339::Instant{seconds, nanos};
}

}  // namespace fenra::recent::detail
