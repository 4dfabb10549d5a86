/*
 * Reads date-time text into UTC instants, writes instants back as text, and turns clock time
 * points into instants and instants into milliseconds. `parse` moves one Cursor over the text from
 * start to end; only when the grammar has matched does it check the calendar and the time of day
 * and subtract the offset. `floor_div` serves reading, writing and the clock alike: it rounds
 * down, so a moment before 1970 splits into an earlier day or second and a remainder counted
 * forward. Nothing is kept between calls.
 */
#include <base/rfc3339/rfc3339.h>

#include <cstdio>

namespace fenra::rfc3339 {
namespace {

constexpr std::int64_t kSecondsPerDay = 86'400;
constexpr std::uint32_t kNanosPerSecond = 1'000'000'000;

// Walks the text left to right; every read either consumes what it expects or fails.
class Cursor {
  public:
    explicit Cursor(std::string_view text) : text_(text) {}

    // Exactly `count` ASCII digits. Other digits (a Bengali four, say) are not digits here.
    std::optional<int> digits(std::size_t count) {
        // `pos_` moves only past characters already checked to be there, so it never exceeds the
        // size and this unsigned subtraction cannot wrap.
        if (text_.size() - pos_ < count) {
            return std::nullopt;
        }
        int value = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const char c = text_[pos_ + i];
            if (c < '0' || c > '9') {
                return std::nullopt;
            }
            value = value * 10 + (c - '0');
        }
        pos_ += count;
        return value;
    }

    bool literal(char expected) {
        if (pos_ < text_.size() && text_[pos_] == expected) {
            ++pos_;
            return true;
        }
        return false;
    }

    // The letter in either case, as RFC 3339 allows for "T" and "Z".
    bool letter(char upper) { return literal(upper) || literal(static_cast<char>(upper + 32)); }

    [[nodiscard]] std::optional<char> peek() const {
        return pos_ < text_.size() ? std::optional<char>(text_[pos_]) : std::nullopt;
    }

    // One or more digits; the first nine make the nanoseconds, the rest only have to be digits.
    std::optional<std::uint32_t> fraction() {
        std::uint32_t nanos = 0;
        std::size_t count = 0;
        while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
            // Nine digits reach at most 999'999'999, which fits 32 bits; a tenth could overflow,
            // so later ones are only counted.
            if (count < 9) {
                nanos = nanos * 10 + static_cast<std::uint32_t>(text_[pos_] - '0');
            }
            ++count;
            ++pos_;
        }
        if (count == 0) {
            return std::nullopt;
        }
        // Scales a short fraction up to nanoseconds: ".25" is read as 25 and multiplied by ten
        // seven times, giving 250'000'000.
        for (std::size_t i = count; i < 9; ++i) {
            nanos *= 10;
        }
        return nanos;
    }

    [[nodiscard]] bool at_end() const { return pos_ == text_.size(); }

  private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// Rounds toward negative infinity, for a positive divisor. The built-in division rounds toward
// zero: -1 / 86'400 gives 0, and the non-zero remainder then moves it to -1.
std::int64_t floor_div(std::int64_t value, std::int64_t divisor) {
    const std::int64_t quotient = value / divisor;
    return (value % divisor != 0 && value < 0) ? quotient - 1 : quotient;
}

}  // namespace

// The grammar's productions one after another, as RFC 3339 writes them: splitting them up
// would only spread the one reading over several places.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
std::optional<Instant> parse(std::string_view text) {
    Cursor in(text);
    const auto year = in.digits(4);
    if (!year || !in.literal('-')) {
        return std::nullopt;
    }
    const auto month = in.digits(2);
    if (!month || !in.literal('-')) {
        return std::nullopt;
    }
    const auto day = in.digits(2);
    if (!day || !in.letter('T')) {
        return std::nullopt;
    }
    const auto hour = in.digits(2);
    if (!hour || !in.literal(':')) {
        return std::nullopt;
    }
    const auto minute = in.digits(2);
    if (!minute || !in.literal(':')) {
        return std::nullopt;
    }
    const auto second = in.digits(2);
    if (!second) {
        return std::nullopt;
    }
    std::uint32_t nanos = 0;
    if (in.literal('.')) {
        const auto fraction = in.fraction();
        if (!fraction) {
            return std::nullopt;
        }
        nanos = *fraction;
    }

    int offset_seconds = 0;
    if (!in.letter('Z')) {
        const auto sign = in.peek();
        if (!sign || (*sign != '+' && *sign != '-')) {
            return std::nullopt;
        }
        in.literal(*sign);
        const auto offset_hour = in.digits(2);
        if (!offset_hour || !in.literal(':')) {
            return std::nullopt;
        }
        const auto offset_minute = in.digits(2);
        if (!offset_minute || *offset_hour > 23 || *offset_minute > 59) {
            return std::nullopt;
        }
        // Says how far local time is ahead of UTC, so it is subtracted below: 10:00 at +02:00
        // gives 7200 here and 08:00 UTC.
        offset_seconds = (*offset_hour * 3600 + *offset_minute * 60) * (*sign == '-' ? -1 : 1);
    }
    if (!in.at_end()) {
        return std::nullopt;
    }

    const std::chrono::year_month_day date{std::chrono::year{*year},
                                           std::chrono::month{static_cast<unsigned>(*month)},
                                           std::chrono::day{static_cast<unsigned>(*day)}};
    // `ok` refuses month 13 or 29 February outside leap years, and has to pass before `sys_days`,
    // whose result is unspecified for a month that does not exist. Second 60 gets through here and
    // is settled below.
    if (!date.ok() || *hour > 23 || *minute > 59 || *second > 60) {
        return std::nullopt;
    }
    const bool leap_second = *second == 60;
    const std::int64_t days = std::chrono::sys_days{date}.time_since_epoch().count();
    const std::int64_t seconds = (days * kSecondsPerDay) + (std::int64_t{*hour} * 3600) +
                                 (std::int64_t{*minute} * 60) + (leap_second ? 59 : *second) -
                                 offset_seconds;
    // The second within the UTC day must be 86'399. 00:59:60+01:00 counts 3599 seconds, less 3600
    // gives -1, which is second 86'399 of the day before and passes; 23:59:60+01:00 gives 82'799
    // and is refused.
    if (leap_second &&
        seconds - floor_div(seconds, kSecondsPerDay) * kSecondsPerDay != kSecondsPerDay - 1) {
        return std::nullopt;
    }
    return Instant{seconds, nanos};
}

std::string format_utc_seconds(Instant instant) {
    // For -1 second this is day -1, leaving 86'399 seconds, written as 23:59:59; plain division
    // would give day 0 and a negative time of day.
    const std::int64_t days = floor_div(instant.seconds, kSecondsPerDay);
    const std::int64_t second_of_day = instant.seconds - (days * kSecondsPerDay);
    const std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::days{days}}};
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<int>(second_of_day / 3600),
                  static_cast<int>(second_of_day / 60 % 60), static_cast<int>(second_of_day % 60));
    return text;
}

Instant from_time_point(std::chrono::system_clock::time_point time) {
    const std::int64_t total =
        std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
    const std::int64_t seconds = floor_div(total, kNanosPerSecond);
    // From the remainder, not total - seconds * 10^9: that product leaves int64 for the
    // earliest time points.
    const std::int64_t remainder = total % kNanosPerSecond;
    // A total of -1 has seconds -1 and remainder -1, which becomes 999'999'999 nanoseconds. The
    // unsigned constant widens to int64 here, so the remainder keeps its sign.
    return Instant{seconds, static_cast<std::uint32_t>(remainder < 0 ? remainder + kNanosPerSecond
                                                                     : remainder)};
}

Instant now() {
    return from_time_point(std::chrono::system_clock::now());
}

std::uint64_t unix_millis_after_epoch(Instant instant) {
    // Returns before the cast below, where negative seconds would wrap to a huge count. {0,
    // 1'900'000} goes on and gives 1.
    if (instant.seconds < 0 || instant <= Instant{}) {
        return 0;
    }
    return (static_cast<std::uint64_t>(instant.seconds) * 1000) + (instant.nanos / 1'000'000);
}

}  // namespace fenra::rfc3339
