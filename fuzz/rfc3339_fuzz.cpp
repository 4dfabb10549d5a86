// RFC 3339 date-times as they come in log lines: any bytes at all. The same bytes, read as a
// count of nanoseconds, also drive the clock conversion and the writer.
#include <base/rfc3339/rfc3339.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace {

using fenra::rfc3339::Instant;
namespace chrono = std::chrono;

constexpr std::int64_t kDay = 86'400;
constexpr std::int64_t kLargestOffset = 23 * 3600 + 59 * 60;

constexpr std::int64_t first_second_of(chrono::year_month_day date) {
    return chrono::sys_days{date}.time_since_epoch().count() * kDay;
}
// Instants whose UTC date has a four-digit year, which the writer's text reads back as.
constexpr std::int64_t kFirstOfYear0 = first_second_of(chrono::year{0} / 1 / 1);
constexpr std::int64_t kFirstOfYear10000 = first_second_of(chrono::year{10000} / 1 / 1);

bool four_digit_utc_year(Instant instant) {
    return instant.seconds >= kFirstOfYear0 && instant.seconds < kFirstOfYear10000;
}

// Whole UTC seconds written out and read back give the same second, when the year has the
// four digits the reader asks for; otherwise the text must be refused.
void check_written(Instant instant) {
    const auto back = fenra::rfc3339::parse(fenra::rfc3339::format_utc_seconds(instant));
    if (back.has_value() != four_digit_utc_year(instant)) {
        std::abort();
    }
    if (back && *back != Instant{instant.seconds, 0}) {
        std::abort();
    }
}

void check_millis(Instant instant) {
    const std::uint64_t millis = fenra::rfc3339::unix_millis_after_epoch(instant);
    const std::uint64_t expected =
        instant > Instant{}
            ? static_cast<std::uint64_t>(instant.seconds) * 1000 + instant.nanos / 1'000'000
            : 0;
    if (millis != expected) {
        std::abort();
    }
}

// "T" and "Z" may be written in either case, with no other effect.
void check_letter_case(std::string_view text, std::optional<Instant> parsed) {
    std::string flipped(text);
    bool changed = false;
    const auto flip = [&](std::size_t at, char upper) {
        if (at < flipped.size() && (flipped[at] == upper || flipped[at] == upper + 32)) {
            flipped[at] = static_cast<char>(flipped[at] ^ 0x20);
            changed = true;
        }
    };
    flip(10, 'T');
    flip(flipped.size() - 1, 'Z');
    if (changed && fenra::rfc3339::parse(flipped) != parsed) {
        std::abort();
    }
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Checks what a parse promises about the text it accepted. The accepted grammar has fixed
// places: "YYYY-MM-DDTHH:MM:SS" takes bytes 0 to 18, then an optional fraction from 19.
void check_accepted(std::string_view text, Instant instant) {
    if (instant.nanos >= 1'000'000'000) {
        std::abort();
    }
    // Years 0000 to 9999 with offsets up to a day's worth either way.
    if (instant.seconds < kFirstOfYear0 - kLargestOffset ||
        instant.seconds >= kFirstOfYear10000 + kLargestOffset) {
        std::abort();
    }

    // The fraction's first nine digits are the nanoseconds; the rest are dropped.
    std::string nanos_digits;
    std::size_t end_of_seconds = 19;
    if (text[19] == '.') {
        end_of_seconds = 20;
        while (end_of_seconds < text.size() && is_digit(text[end_of_seconds])) {
            ++end_of_seconds;
        }
        nanos_digits = text.substr(20, std::min<std::size_t>(end_of_seconds - 20, 9));
    }
    nanos_digits.resize(9, '0');
    if (std::to_string(instant.nanos + 1'000'000'000ULL).substr(1) != nanos_digits) {
        std::abort();
    }

    // A leap second falls on the last second of a UTC day and reads as second 59.
    std::string local(text);
    const bool leap_second = local.compare(17, 2, "60") == 0;
    if (leap_second) {
        if ((instant.seconds % kDay + kDay) % kDay != kDay - 1) {
            std::abort();
        }
        local.replace(17, 2, "59");
        if (fenra::rfc3339::parse(local) != instant) {
            std::abort();
        }
    }

    // An offset only moves the instant: the same wall time in UTC is that far away.
    const std::string_view zone = text.substr(end_of_seconds);
    if (zone.size() == 6) {
        const int hours = (zone[1] - '0') * 10 + (zone[2] - '0');
        const int minutes = (zone[4] - '0') * 10 + (zone[5] - '0');
        const std::int64_t offset = (hours * 3600 + minutes * 60) * (zone[0] == '-' ? -1 : 1);
        local.replace(end_of_seconds, zone.size(), "Z");
        const auto in_utc = fenra::rfc3339::parse(local);
        if (!in_utc || in_utc->seconds - offset != instant.seconds ||
            in_utc->nanos != instant.nanos) {
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto parsed = fenra::rfc3339::parse(text);
    check_letter_case(text, parsed);
    if (parsed) {
        check_accepted(text, *parsed);
        check_written(*parsed);
        check_millis(*parsed);
    }

    // Any clock reading: the first eight bytes as nanoseconds since 1970.
    std::int64_t nanoseconds = 0;
    std::memcpy(&nanoseconds, data, std::min(size, sizeof nanoseconds));
    const Instant instant = fenra::rfc3339::from_time_point(
        chrono::system_clock::time_point(chrono::nanoseconds(nanoseconds)));
    if (instant.nanos >= 1'000'000'000 ||
        static_cast<__int128>(instant.seconds) * 1'000'000'000 + instant.nanos != nanoseconds) {
        std::abort();
    }
    check_written(instant);
    check_millis(instant);
    return 0;
}
