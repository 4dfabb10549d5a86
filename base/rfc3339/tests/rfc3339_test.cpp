/*
 * Checks reading against a reference table and hand-written lists of refused and accepted texts,
 * then ordering, writing, the split of clock time points and the millisecond count. Most tests
 * loop over a table and print the row's input on failure, so a broken row can be told from its
 * neighbours. The ordering and millisecond tests build their instants with `parse`, so when
 * several tests fail together, look at the parsing ones first.
 */
#include <base/rfc3339/rfc3339.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>

namespace fenra::rfc3339 {
namespace {

using namespace std::literals;

// The JSON-Schema suite's date-time table: every string case must get the verdict it lists.
TEST(Rfc3339Parse, AgreesWithTheJsonSchemaDateTimeTable) {
    // FENRA_TESTDATA_DIR has to be defined as a string literal when this is compiled, since it is
    // joined to the file name by literal concatenation.
    std::ifstream file(FENRA_TESTDATA_DIR "/jsonschema-date-time.json");
    ASSERT_TRUE(file) << "missing reference table";
    const auto groups = nlohmann::json::parse(file);
    int checked = 0;
    for (const auto& group : groups) {
        for (const auto& test : group.at("tests")) {
            // Data that is not a string has no text to hand to `parse`, so such cases are passed
            // over and not counted.
            if (!test.at("data").is_string()) {
                continue;
            }
            const auto text = test.at("data").get<std::string>();
            // Only the verdict is compared, since the table's cases are used here just for valid
            // or not; the instants themselves are checked in the tests below.
            EXPECT_EQ(parse(text).has_value(), test.at("valid").get<bool>())
                << test.at("description").get<std::string>() << ": " << text;
            ++checked;
        }
    }
    // Without this, a table that is empty or holds no string cases would pass with nothing
    // compared.
    EXPECT_GT(checked, 20);
}

TEST(Rfc3339Parse, RefusesWhatTheGrammarOrTheCalendarForbids) {
    // The views carry their own length, which the last row needs: without its `sv` suffix the text
    // would end at the NUL and be refused for a missing offset instead.
    const std::string_view refused[] = {
        "",
        "2024-01-01T00:00:00",    // no offset
        "2024-01-01 00:00:00Z",   // space for T
        " 2024-01-01T00:00:00Z",  // white space around it
        "2024-01-01T00:00:00Z ",
        "2024-01-01T00:00:00.Z",     // empty fraction
        "2024-01-01T00:00:00,5Z",    // comma fraction
        "2024-01-01T00:00:00+0100",  // offset without colon
        "2024-01-01T00:00:00+01:00:00",
        "2024-01-01T00:00:00+1:00",
        "2024-01-01T00:00Z",  // no seconds
        "2024-00-10T00:00:00Z",
        "2024-13-10T00:00:00Z",
        "2024-01-00T00:00:00Z",
        "2023-02-29T00:00:00Z",  // not a leap year
        "1900-02-29T00:00:00Z",  // century rule
        "2024-04-31T00:00:00Z",
        "2016-12-31T23:59:60+01:00",    // 22:59:60 in UTC
        "2016-12-31T23:59:60.5-00:01",  // 00:00:60 in UTC
        "2024-01-01T00:00:00Zz",
        "2024-01-01T00:00:00\0Z"sv,  // a NUL inside
    };
    for (const std::string_view text : refused) {
        EXPECT_FALSE(parse(text)) << text;
    }
}

// The expected instant for one text. `nanos` counts forward from `seconds` even before 1970, so
// half a second before the epoch is -1 and 500'000'000.
struct InstantCase {
    std::string_view text;
    std::int64_t seconds;
    std::uint32_t nanos;
};

TEST(Rfc3339Parse, ReadsTheUtcInstantToTheNanosecond) {
    // The rows with 1'709'280'000 write one moment, 08:00 UTC on 1 March 2024, in different ways;
    // 23:30 on 29 February at -08:30 gets there by crossing midnight and a leap day.
    const InstantCase cases[] = {
        {"1970-01-01T00:00:00Z", 0, 0},
        {"1970-01-01T00:00:00.000000001Z", 0, 1},
        {"1969-12-31T23:59:59.5Z", -1, 500'000'000},
        {"1963-06-19T08:30:06.283185Z", -206'292'594, 283'185'000},
        {"0000-01-01T00:00:00Z", -62'167'219'200, 0},
        {"9999-12-31T23:59:59Z", 253'402'300'799, 0},
        {"2000-02-29T12:00:00Z", 951'825'600, 0},
        {"2024-03-01T10:00:00+02:00", 1'709'280'000, 0},
        {"2024-02-29T23:30:00-08:30", 1'709'280'000, 0},
        {"2024-03-01T08:00:00-00:00", 1'709'280'000, 0},
        {"2024-03-01t08:00:00z", 1'709'280'000, 0},
        // Digits past the ninth are dropped, never rounded up into the next second.
        {"1985-04-12T00:59:59.999999999999999Z", 482'115'599, 999'999'999},
        {"1985-04-12T00:59:59.1Z", 482'115'599, 100'000'000},
        // A leap second is the last second of its minute.
        {"1998-12-31T23:59:60Z", 915'148'799, 0},
        {"1998-12-31T23:59:60.25Z", 915'148'799, 250'000'000},
        {"1998-12-31T15:59:60.25-08:00", 915'148'799, 250'000'000},
        {"1999-01-01T00:59:60+01:00", 915'148'799, 0},
    };
    for (const auto& c : cases) {
        const auto instant = parse(c.text);
        // ASSERT ends the test here on a refused text, before the empty result would be
        // dereferenced below.
        ASSERT_TRUE(instant) << c.text;
        EXPECT_EQ(instant->seconds, c.seconds) << c.text;
        EXPECT_EQ(instant->nanos, c.nanos) << c.text;
    }
}

TEST(Rfc3339Parse, AcceptsAFractionOfAnyLength) {
    std::string text = "2020-05-05T05:05:05.";
    // Far more digits than any integer holds: the first nine make the value, and the reader must
    // still get past the rest to find the offset.
    text.append(100'000, '7');
    text += "+05:00";
    const auto instant = parse(text);
    ASSERT_TRUE(instant);
    EXPECT_EQ(instant->nanos, 777'777'777U);
}

TEST(Rfc3339Instant, OrdersByTimeAcrossTheEpoch) {
    EXPECT_LT(*parse("1969-12-31T23:59:59.999Z"), *parse("1970-01-01T00:00:00Z"));
    // Seconds decide before nanoseconds: -2 with 900'000'000 comes before -1 with 100'000'000.
    EXPECT_LT(*parse("1969-12-31T23:59:58.9Z"), *parse("1969-12-31T23:59:59.1Z"));
    EXPECT_LT(*parse("2024-01-01T00:00:00.000000001+00:00"),
              *parse("2024-01-01T00:00:00.000000002Z"));
    EXPECT_EQ(*parse("2024-01-01T01:00:00.5+01:00"), *parse("2024-01-01T00:00:00.500Z"));
}

TEST(Rfc3339Format, WritesWholeUtcSecondsWithZ) {
    // The rows with 999'999'999 nanoseconds would move to the next second if the fraction were
    // rounded.
    const std::pair<Instant, std::string_view> cases[] = {
        {{0, 0}, "1970-01-01T00:00:00Z"},
        {{0, 999'999'999}, "1970-01-01T00:00:00Z"},
        {{-1, 999'999'999}, "1969-12-31T23:59:59Z"},
        {{-206'292'594, 283'185'000}, "1963-06-19T08:30:06Z"},
        {{1'709'280'000, 5}, "2024-03-01T08:00:00Z"},
        {{253'402'300'799, 0}, "9999-12-31T23:59:59Z"},
        {{-62'167'219'200, 0}, "0000-01-01T00:00:00Z"},
    };
    for (const auto& [instant, text] : cases) {
        EXPECT_EQ(format_utc_seconds(instant), text);
    }
}

TEST(Rfc3339Format, YearsPastFourDigitsDoNotReadBack) {
    // One second past the end of 9999. `parse` takes "1000" as the year and then finds "0" where
    // it needs "-".
    const std::string text = format_utc_seconds({253'402'300'800, 0});
    EXPECT_EQ(text, "10000-01-01T00:00:00Z");
    EXPECT_FALSE(parse(text));
}

TEST(Rfc3339Format, TheClockReadsBackAsItsWholeSecond) {
    // The clock is read once, so both sides of the comparison come from the same moment.
    const Instant clock = now();
    const auto back = parse(format_utc_seconds(clock));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, (Instant{clock.seconds, 0}));
}

TEST(Rfc3339Clock, SplitsAnyTimePointIntoSecondsAndNanos) {
    using Nanos = std::chrono::nanoseconds;
    const std::pair<Nanos::rep, Instant> cases[] = {
        {0, {0, 0}},
        {1'500'000'000, {1, 500'000'000}},
        {-1, {-1, 999'999'999}},
        {-1'000'000'000, {-1, 0}},
        // The ends of the clock's range; at the earliest, seconds times 10^9 is past int64.
        {std::numeric_limits<Nanos::rep>::min(), {-9'223'372'037, 145'224'192}},
        {std::numeric_limits<Nanos::rep>::max(), {9'223'372'036, 854'775'807}},
    };
    for (const auto& [count, instant] : cases) {
        // The expected values need a clock that ticks in nanoseconds, as libstdc++'s does; with a
        // coarser tick this cast would turn -1 into 0.
        const std::chrono::system_clock::time_point time{
            std::chrono::duration_cast<std::chrono::system_clock::duration>(Nanos(count))};
        const Instant got = from_time_point(time);
        EXPECT_EQ(got.seconds, instant.seconds) << count;
        EXPECT_EQ(got.nanos, instant.nanos) << count;
    }
}

TEST(Rfc3339Millis, CountsWholeMillisecondsAfterTheEpochOnly) {
    // Fractions of a millisecond are cut off, not rounded: 0.0019 seconds is 1.9 milliseconds and
    // gives 1.
    const std::pair<std::string_view, std::uint64_t> cases[] = {
        {"1963-06-19T08:30:06.283185Z", 0},
        {"1969-12-31T23:59:59.999Z", 0},
        {"1970-01-01T00:00:00Z", 0},
        {"1970-01-01T00:00:00.0019Z", 1},
        {"1970-01-01T00:00:01.9999Z", 1'999},
        {"2024-03-01T10:00:00.123456+02:00", 1'709'280'000'123},
    };
    for (const auto& [text, millis] : cases) {
        EXPECT_EQ(unix_millis_after_epoch(*parse(text)), millis) << text;
    }
}

}  // namespace
}  // namespace fenra::rfc3339
