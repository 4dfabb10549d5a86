/*
 * Checks the actions the hub offers to the desktop: their names and order, which of them take a
 * target, which view names are known and how a target is quoted in a message. Names and views are
 * matched exactly, and the long inputs make sure that size alone causes no trouble.
 */
#include <gtest/gtest.h>
#include <hub/desktop_actions.h>

#include <algorithm>
#include <string>

using namespace fenra::hub;

TEST(DesktopActions, NamesTheFourActionsWithTheirTargets) {
    const auto actions = desktop_actions();
    // The flag is true when the action takes a string parameter, its target.
    std::vector<std::pair<std::string, bool>> named;
    for (const auto& action : actions) {
        named.emplace_back(action.name,
                           action.parameter == fenra::webview::ActionParameter::string);
        EXPECT_TRUE(action.run) << action.name;
    }
    const std::vector<std::pair<std::string, bool>> expected = {
        {"open-document", false},
        {"recent-documents", false},
        {"show-view", true},
        {"launch-app", true},
    };
    EXPECT_EQ(named, expected);
}

TEST(DesktopActions, KnowsOnlyThePagesViews) {
    const struct {
        std::string name;
        bool known;
    } cases[] = {
        {"home", true},
        {"recent", true},
        {"starred", true},
        {"Recent", false},
        {"", false},
        {"recent ", false},
        {std::string("recent\0", 7), false},
        {"account", false},
        {std::string(100000, 'r'), false},
    };
    for (const auto& c : cases) {
        const auto view = view_named(c.name);
        // Only the first 20 bytes go into a failure message, because one of the names is 100000
        // bytes long.
        EXPECT_EQ(view.has_value(), c.known) << c.name.substr(0, 20);
        if (view) {
            EXPECT_EQ(*view, c.name);
        }
    }
}

TEST(DesktopActions, QuotesAtMost64BytesOfATarget) {
    EXPECT_EQ(quoted_target("kaddo"), "\"kaddo\"");
    EXPECT_EQ(quoted_target(""), "\"\"");
    // Control characters and bytes that are not UTF-8 are written so that the line stays
    // one readable line.
    EXPECT_EQ(quoted_target("a\nb"), "\"a\\nb\"");
    EXPECT_EQ(quoted_target("\xff"), "\"\\ufffd\"");
    // The limit counts the target's bytes, not the quotes: 64 of the 100000 are kept, and the
    // ellipsis stands after the closing quote to show that the text was cut.
    EXPECT_EQ(quoted_target(std::string(100000, 'x')), "\"" + std::string(64, 'x') + "\"…");
}

// A name is accepted only together with the right presence of a target: "show-view" needs one,
// "open-document" must not have one, and a mismatch is refused like an unknown name.
TEST(DesktopActions, AnActionOnTheCommandLineMustTakeTheTargetGiven) {
    const struct {
        std::string name;
        bool with_target;
        bool known;
    } cases[] = {
        {"open-document", false, true},
        {"recent-documents", false, true},
        {"show-view", true, true},
        {"launch-app", true, true},
        {"open-document", true, false},
        {"show-view", false, false},
        {"launch-app", false, false},
        {"quit", false, false},
        {"", false, false},
        {"show-view ", true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_desktop_action(c.name, c.with_target), c.known)
            << c.name << (c.with_target ? " with a target" : "");
    }
}
