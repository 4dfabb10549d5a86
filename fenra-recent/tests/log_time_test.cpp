/*
 * Compares the parser for log times with the general RFC 3339 parser: both get the same text and
 * must give the same instant or both refuse it. No expected instants are written down, so the
 * general parser sets the standard. The texts come from a reference table on disk, from a grid of
 * field values around their limits, and from valid times damaged at random.
 */
#include "log_time.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

namespace {

using fenra::recent::detail::parse_log_time;
namespace rfc3339 = fenra::rfc3339;

// Turns a result into text, so that refusals and instants compare in one step and print readably.
// The nanoseconds are not padded: second 7 with 5 ns shows as 7.5, and with half a second as
// 7.500000000.
std::string shown(const std::optional<rfc3339::Instant>& instant) {
    return instant ? std::to_string(instant->seconds) + "." + std::to_string(instant->nanos)
                   : "(refused)";
}

// A difference is recorded without stopping the caller. The quotes in the message show where text
// with spaces begins and ends.
void expect_same_as_general_parser(const std::string& text) {
    EXPECT_EQ(shown(parse_log_time(text)), shown(rfc3339::parse(text))) << '"' << text << '"';
}

TEST(LogTime, AgreesOnTheReferenceTable) {
    // FENRA_TESTDATA_DIR must expand to a string literal, since it is joined to the file name at
    // compile time.
    std::ifstream file(FENRA_TESTDATA_DIR "/jsonschema-date-time.json");
    // If the file cannot be opened, the parse of the empty stream throws and the test fails.
    const auto groups = nlohmann::json::parse(file);
    std::size_t strings = 0;
    for (const auto& group : groups) {
        for (const auto& test : group["tests"]) {
            if (test["data"].is_string()) {
                expect_same_as_general_parser(test["data"].get<std::string>());
                ++strings;
            }
        }
    }
    // Without this, a table that had become empty or held no strings would pass with nothing
    // compared.
    EXPECT_GT(strings, 10U);
}

// Every field at and beyond its limits, in every combination that matters to the calendar.
TEST(LogTime, AgreesAcrossFieldLimits) {
    // 1900 is no leap year, being divisible by 100 but not by 400; 2000 is one, and so is year 0
    // when the rule is carried back. Two dates lie on either side of the Unix epoch.
    const std::vector<std::string> dates = {
        "0000-01-01", "0000-02-29", "0001-12-31", "1899-12-31", "1900-02-29", "1900-02-28",
        "1969-12-31", "1970-01-01", "2000-02-29", "2023-02-29", "2024-02-29", "2024-02-30",
        "2024-04-31", "2024-12-32", "2024-00-10", "2024-13-10", "2024-11-00", "9999-12-31"};
    const std::vector<std::string> separators = {"T", "t", " ", "TT"};
    const std::vector<std::string> clocks = {"00:00:00", "23:59:59", "23:59:60",
                                             "12:30:60", "24:00:00", "23:60:00",
                                             "23:59:61", "7:05:06",  "07:5:06"};
    // The digit counts lie around nine, the most that whole nanoseconds can hold: eight, nine and
    // thirteen among them.
    const std::vector<std::string> fractions = {"",          ".",          ".5",
                                                ".1234567",  ".12345678",  ".00000001",
                                                ".98765432", ".123456789", ".1234567891234",
                                                ".12a",      ".1234567a",  ",5"};
    const std::vector<std::string> offsets = {"Z",       "z",      "+00:00", "-00:00", "+23:59",
                                              "-23:59",  "+24:00", "+05:60", "+0530",  "",
                                              "+05:30x", "Zz",     "-5:30"};
    // 18 dates, 4 separators, 9 clocks, 12 fractions and 13 offsets make 101,088 texts.
    for (const auto& date : dates) {
        for (const auto& separator : separators) {
            for (const auto& clock : clocks) {
                for (const auto& fraction : fractions) {
                    for (const auto& offset : offsets) {
                        expect_same_as_general_parser(std::string(date)
                                                          .append(separator)
                                                          .append(clock)
                                                          .append(fraction)
                                                          .append(offset));
                    }
                }
            }
        }
    }
}

// Valid times broken in one place: a byte replaced, dropped, added, or the text cut short.
TEST(LogTime, AgreesOnDamagedTimes) {
    // The seed is fixed and the C++ standard defines this engine's output, so a failing round
    // comes up again on the next run.
    std::mt19937_64 random(3339);
    const std::vector<std::string> valid = {"2024-03-05T10:20:30.123456789+02:00",
                                            "1999-12-31T23:59:59Z", "2016-12-31T23:59:60Z",
                                            "2024-02-29t00:00:00.5z", "1970-01-01T00:00:00-00:00"};
    // Digits, separators, their neighbours in ASCII and bytes with the high bit set.
    constexpr char kBytes[] = "0123456789-:.+TZtz /;A`p\x00\x80\xb5\xff";
    // The array contains a NUL, so its length is passed explicitly; the 1 taken off is the
    // literal's own terminator.
    const std::string bytes(kBytes, sizeof kBytes - 1);
    for (int round = 0; round < 200000; ++round) {
        std::string text = valid[random() % valid.size()];
        // May equal the size, which suits inserting at the end and cutting nothing off. Replacing
        // and erasing need a byte at that place, hence their checks.
        const std::size_t at = random() % (text.size() + 1);
        const char byte = bytes[random() % bytes.size()];
        switch (random() % 4) {
            case 0:
                if (at < text.size()) {
                    text[at] = byte;
                }
                break;
            case 1:
                if (at < text.size()) {
                    text.erase(at, 1);
                }
                break;
            case 2:
                text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), byte);
                break;
            default:
                text.resize(at);
        }
        expect_same_as_general_parser(text);
        // Stops at the first difference instead of printing up to 200,000 of them.
        if (HasFailure()) {
            return;
        }
    }
}

}  // namespace
