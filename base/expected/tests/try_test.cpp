#include <base/expected/try.h>
#include <gtest/gtest.h>

#include <expected>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using Failure = std::string;

std::expected<int, Failure> number(bool ok) {
    if (!ok) {
        return std::unexpected("no number");
    }
    return 20;
}

std::expected<void, Failure> check(bool ok) {
    if (!ok) {
        return std::unexpected("check failed");
    }
    return {};
}

// Each step records that it ran, so a test can see where a failure stopped the function.
std::expected<int, Failure> sum(bool first_ok, bool check_ok, bool second_ok,
                                std::vector<std::string>& ran) {
    const int first = FENRA_TRY(number(first_ok));
    ran.emplace_back("first");
    FENRA_TRY(check(check_ok));
    ran.emplace_back("check");
    const int second = FENRA_TRY(number(second_ok));
    ran.emplace_back("second");
    return first + second + 2;
}

TEST(Try, PassesTheFirstFailureOnAndStopsThere) {
    struct Case {
        bool first_ok, check_ok, second_ok;
        std::expected<int, Failure> result;
        std::vector<std::string> ran;
    };
    const std::vector<Case> cases = {
        {true, true, true, 42, {"first", "check", "second"}},
        {false, true, true, std::unexpected("no number"), {}},
        {true, false, true, std::unexpected("check failed"), {"first"}},
        {true, true, false, std::unexpected("no number"), {"first", "check"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> ran;
        EXPECT_EQ(sum(c.first_ok, c.check_ok, c.second_ok, ran), c.result);
        EXPECT_EQ(ran, c.ran);
    }
}

// The value is moved out, so a move-only value passes through, and an error of another
// expected type converts to the caller's.
std::expected<std::unique_ptr<int>, Failure> boxed(bool ok) {
    if (!ok) {
        return std::unexpected("no box");
    }
    return std::make_unique<int>(7);
}

std::expected<int, Failure> unbox(bool ok) {
    std::unique_ptr<int> box = FENRA_TRY(boxed(ok));
    return *box;
}

TEST(Try, MovesTheValueOutAndTheErrorAcross) {
    EXPECT_EQ(unbox(true), 7);
    EXPECT_EQ(unbox(false), std::unexpected<Failure>("no box"));
}

// Only whether each value can be had matters here; the values themselves are not wanted.
std::expected<void, Failure> all_numbers(std::initializer_list<bool> present) {
    for (const bool ok : present) {
        FENRA_TRY(number(ok));
    }
    return {};
}

TEST(Try, AValueNobodyWantsIsStillChecked) {
    EXPECT_TRUE(all_numbers({true, true}));
    EXPECT_EQ(all_numbers({true, false, true}), std::unexpected<Failure>("no number"));
}

}  // namespace
