#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fenra::rfc3339 {

// A moment in UTC: whole seconds since 1970-01-01T00:00:00Z (negative before it) and the
// nanoseconds into that second. Leap seconds have no instant of their own (see `parse`),
// so `nanos` is always below one billion and the default ordering is the order in time.
struct Instant {
    std::int64_t seconds = 0;
    std::uint32_t nanos = 0;

    friend constexpr auto operator<=>(const Instant&, const Instant&) = default;
};

// Reads an RFC 3339 date-time (section 5.6): "YYYY-MM-DDTHH:MM:SS", an optional fraction of
// any length, then "Z" or "+HH:MM"/"-HH:MM". "T" and "Z" may be lower case; nothing else is
// accepted (no space for "T", no surrounding white space). Digits beyond the ninth of the
// fraction are dropped, since instants are compared to the nanosecond.
//
// Second 60 is accepted only where a leap second can stand, at 23:59 UTC once the offset is
// applied; it is read as the last second of its minute, second 59 with the same fraction,
// because a count of seconds since 1970 has no place for it.
//
// Returns nothing for any text that breaks these rules or names a day that does not exist.
std::optional<Instant> parse(std::string_view text);

// "YYYY-MM-DDTHH:MM:SSZ" in UTC; the fraction is dropped, not rounded. A year outside 0000
// to 9999 is written with as many digits as it needs (and a minus sign), which `parse`
// then refuses.
std::string format_utc_seconds(Instant instant);

Instant from_time_point(std::chrono::system_clock::time_point time);
Instant now();

// Milliseconds since 1970 for an instant after it: whole seconds times 1000 plus the
// fraction's whole milliseconds. Instants at or before 1970-01-01T00:00:00Z give 0.
std::uint64_t unix_millis_after_epoch(Instant instant);

}  // namespace fenra::rfc3339
