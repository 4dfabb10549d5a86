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
