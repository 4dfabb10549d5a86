#include <base/webview/restart_budget.h>
#include <gtest/gtest.h>

#include <vector>

namespace fenra::webview {
namespace {

using std::chrono::seconds;

struct Case {
    const char* name;
    std::vector<int> ends_at;  // seconds after the start, in order
    std::vector<bool> reloads;
};

TEST(RestartBudget, ThreeEndsWithinAMinuteStopTheReloads) {
    const Case cases[] = {
        {"one end reloads", {0}, {true}},
        {"the third end within a minute does not", {0, 10, 20}, {true, true, false}},
        {"three ends spread over more than a minute all reload", {0, 40, 80}, {true, true, true}},
        {"an end a minute after the first no longer counts it", {0, 30, 60}, {true, true, true}},
        {"ends keep being refused while they come quickly",
         {0, 1, 2, 3},
         {true, true, false, false}},
        {"a quiet minute restores the reloads", {0, 1, 2, 70}, {true, true, false, true}},
    };
    for (const Case& c : cases) {
        RestartBudget budget(kEngineEndsBeforeNotice, kEngineEndWindow);
        const auto start = RestartBudget::Clock::time_point{} + seconds(1000);
        std::vector<bool> reloads;
        reloads.reserve(c.ends_at.size());
        for (int at : c.ends_at) {
            reloads.push_back(budget.note_end(start + seconds(at)));
        }
        EXPECT_EQ(reloads, c.reloads) << c.name;
    }
}

TEST(RestartBudget, ClearingStartsTheCountAgain) {
    RestartBudget budget(kEngineEndsBeforeNotice, kEngineEndWindow);
    const auto start = RestartBudget::Clock::time_point{} + seconds(1000);
    EXPECT_TRUE(budget.note_end(start));
    EXPECT_TRUE(budget.note_end(start + seconds(1)));
    EXPECT_FALSE(budget.note_end(start + seconds(2)));
    budget.clear();
    EXPECT_TRUE(budget.note_end(start + seconds(3)));
    EXPECT_TRUE(budget.note_end(start + seconds(4)));
    EXPECT_FALSE(budget.note_end(start + seconds(5)));
}

}  // namespace
}  // namespace fenra::webview
