#include <gtest/gtest.h>
#include <hub/options.h>

using namespace fenra::hub;

TEST(Options, ParsesFlagsAndRejectsTheUnknown) {
    auto both = parse_options({"--automation", "--screenshot", "/tmp/x.png"});
    ASSERT_TRUE(both.has_value());
    EXPECT_TRUE(both->automation);
    EXPECT_EQ(both->screenshot, "/tmp/x.png");

    auto joined = parse_options({"--screenshot=/tmp/y.png"});
    ASSERT_TRUE(joined.has_value());
    EXPECT_EQ(joined->screenshot, "/tmp/y.png");
    EXPECT_FALSE(joined->automation);  // automation is off unless asked for

    EXPECT_TRUE(parse_options({"--version"})->show_version);
    EXPECT_TRUE(parse_options({"-h"})->show_help);
    EXPECT_EQ(parse_options({"--screenshot"}).error(), "--screenshot needs a file name");
    EXPECT_EQ(parse_options({"--screenshot="}).error(), "--screenshot needs a file name");
    EXPECT_EQ(parse_options({"--verbose"}).error(), "unknown option --verbose");
}

TEST(Options, ReadsTheServiceStartAndAnAction) {
    EXPECT_TRUE(parse_options({"--gapplication-service"})->service);
    EXPECT_FALSE(parse_options({})->service);
    EXPECT_FALSE(parse_options({})->action.has_value());

    using Action = Options::Action;
    const struct {
        std::vector<std::string> args;
        std::optional<Action> action;
        std::string error;
    } cases[] = {
        {{"--action=open-document"}, Action{"open-document", std::nullopt}, ""},
        {{"--action", "recent-documents"}, Action{"recent-documents", std::nullopt}, ""},
        {{"--action=show-view:recent"}, Action{"show-view", "recent"}, ""},
        // Only the first colon divides: the target is the rest, as it is.
        {{"--action", "launch-app:kad:do"}, Action{"launch-app", "kad:do"}, ""},
        {{"--action=show-view:"}, Action{"show-view", ""}, ""},
        {{"--action"}, std::nullopt, "--action needs an action name"},
        {{"--action="}, std::nullopt, "--action needs an action name"},
        {{"--action=:recent"}, std::nullopt, "--action needs an action name"},
    };
    for (const auto& c : cases) {
        auto parsed = parse_options(c.args);
        if (c.error.empty()) {
            ASSERT_TRUE(parsed.has_value()) << c.args.back() << ": " << parsed.error();
            EXPECT_EQ(parsed->action, c.action) << c.args.back();
        } else {
            ASSERT_FALSE(parsed.has_value()) << c.args.back();
            EXPECT_EQ(parsed.error(), c.error) << c.args.back();
        }
    }
}
