/*
 * Tests the policy that decides, each time the web engine ends, how long to wait before restarting
 * it or whether to give up and show a notice. Tests feed note_end made-up times, so nothing
 * sleeps, and compare each returned delay with the expected one. The delay grows with the number
 * of recent ends, and clear() forgets them.
 */
#include <base/webview/restart_budget.h>
#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace fenra::webview {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;
using Decision = std::optional<RestartBudget::Clock::duration>;

// An empty decision means no restart; a zero delay is a different answer, an immediate one.
constexpr Decision kNotice = std::nullopt;
constexpr Decision after(seconds delay) {
    return delay;
}

// The two lists run in parallel: decisions[i] is the answer expected for the end at ends_at[i].
struct Case {
    const char* name;
    std::vector<seconds> ends_at;  // after the start, in order
    std::vector<Decision> decisions;
};

// What each end of the engine leads to, with the product's limits.
TEST(RestartBudget, EndsAreRestartedLaterEachTimeAndTheFifthInTenMinutesIsNot) {
    // The first four ends in the window wait 0, 1, 2 and 4 seconds. Ends ten minutes old or older
    // drop out: at minute 12 only those at 3, 6 and 9 remain, making this the fourth, so 4
    // seconds. In the last case, at 630 seconds the end at 0 has dropped out but the one at 60 is
    // 570 seconds old and still counts, giving 1 second.
    const Case cases[] = {
        {"one end reloads at once", {seconds(0)}, {after(seconds(0))}},
        {"quick ends wait longer each time, and the fifth puts up the notice",
         {seconds(0), seconds(1), seconds(3), seconds(6), seconds(11)},
         {after(seconds(0)), after(seconds(1)), after(seconds(2)), after(seconds(4)), kNotice}},
        {"ends half a minute apart are not restarted for ever",
         {seconds(0), seconds(31), seconds(62), seconds(93), seconds(124)},
         {after(seconds(0)), after(seconds(1)), after(seconds(2)), after(seconds(4)), kNotice}},
        {"ends keep being refused while they come quickly",
         {seconds(0), seconds(1), seconds(2), seconds(3), seconds(4), seconds(5)},
         {after(seconds(0)), after(seconds(1)), after(seconds(2)), after(seconds(4)), kNotice,
          kNotice}},
        {"five ends spread over more than ten minutes all reload",
         {minutes(0), minutes(3), minutes(6), minutes(9), minutes(12)},
         {after(seconds(0)), after(seconds(1)), after(seconds(2)), after(seconds(4)),
          after(seconds(4))}},
        {"an end ten minutes after the first no longer counts it",
         {minutes(0), minutes(1), minutes(2), minutes(3), minutes(10)},
         {after(seconds(0)), after(seconds(1)), after(seconds(2)), after(seconds(4)),
          after(seconds(4))}},
        {"a quiet ten minutes restores the first, immediate reload",
         {minutes(0), minutes(1), seconds(630), minutes(30)},
         {after(seconds(0)), after(seconds(1)), after(seconds(1)), after(seconds(0))}},
    };
    for (const Case& c : cases) {
        // A fresh budget for each case, since note_end remembers earlier ends.
        RestartBudget budget(kEngineEndsBeforeNotice, kEngineEndWindow, kFirstRestartDelay);
        const auto start = RestartBudget::Clock::time_point{} + minutes(1000);
        std::vector<Decision> decisions;
        decisions.reserve(c.ends_at.size());
        for (const seconds at : c.ends_at) {
            decisions.push_back(budget.note_end(start + at));
        }
        EXPECT_EQ(decisions, c.decisions) << c.name;
    }
}

TEST(RestartBudget, ClearingStartsTheCountAgain) {
    RestartBudget budget(kEngineEndsBeforeNotice, kEngineEndWindow, kFirstRestartDelay);
    const auto start = RestartBudget::Clock::time_point{} + minutes(1000);
    // Four ends are all allowed and use up the budget, so the fifth, still within seconds, is
    // refused.
    for (int end = 0; end < 4; ++end) {
        EXPECT_TRUE(budget.note_end(start + seconds(end)).has_value());
    }
    EXPECT_EQ(budget.note_end(start + seconds(4)), kNotice);
    budget.clear();
    // Without clear() this sixth end in a row would be refused as well, as the table above shows.
    // Delays start again from 0 and then 1 second.
    EXPECT_EQ(budget.note_end(start + seconds(5)), after(seconds(0)));
    EXPECT_EQ(budget.note_end(start + seconds(6)), after(seconds(1)));
}

}  // namespace
}  // namespace fenra::webview
