/*
 * Pins how Args reads a command's JSON arguments and the exact wording of its errors. Each test
 * builds an Args from a command name and a JSON value, then asks for members by type; the command
 * name matters only for the error text.
 */
#include <gtest/gtest.h>
#include <hub/args.h>

using fenra::hub::Args;
using nlohmann::json;

// A default json() is null, not an object, yet it must be reported as a missing key, just like an
// empty object. A key that is present with the value null is a type error instead.
TEST(Args, ReportsMissingAndMistypedKeysInTheBridgesWords) {
    struct Case {
        const char* name;
        json args;
        std::string expected;
    } cases[] = {
        {"empty object", json::object(),
         "invalid args `slug` for command `launch_app`: command launch_app missing required key "
         "slug"},
        {"no object at all", json(),
         "invalid args `slug` for command `launch_app`: command launch_app missing required key "
         "slug"},
        {"number for string",
         {{"slug", 5}},
         "invalid args `slug` for command `launch_app`: invalid type: number `5`, expected a "
         "string"},
        {"null for string",
         {{"slug", nullptr}},
         "invalid args `slug` for command `launch_app`: invalid type: null, expected a string"},
        {"array for string",
         {{"slug", json::array()}},
         "invalid args `slug` for command `launch_app`: invalid type: array, expected a string"},
        {"key case matters",
         {{"Slug", "lumo"}},
         "invalid args `slug` for command `launch_app`: command launch_app missing required key "
         "slug"},
    };
    for (const auto& c : cases) {
        Args args("launch_app", c.args);
        auto slug = args.string("slug");
        // Must stop the test here: calling error() on an expected that holds a value is undefined
        // behaviour.
        ASSERT_FALSE(slug.has_value()) << c.name;
        EXPECT_EQ(slug.error(), c.expected) << c.name;
    }
}

TEST(Args, ReadsPresentValuesAndIgnoresExtraMembers) {
    const json object = {{"slug", "lumo"}, {"x", 1}, {"width", 2.5}, {"value", nullptr}};
    Args args("any", object);
    EXPECT_EQ(args.string("slug").value(), "lumo");
    EXPECT_DOUBLE_EQ(args.number("width").value(), 2.5);
    EXPECT_EQ(args.value("value").value(), nullptr);  // null is a value, not a missing key
    // The counterpart of the null member above: a key that is absent is an error even for value(),
    // which takes JSON of any type.
    EXPECT_FALSE(args.value("other").has_value());
    EXPECT_EQ(
        args.number("slug").error(),
        "invalid args `slug` for command `any`: invalid type: string \"lumo\", expected a number");
}

// Error texts quote the offending value, so a 5000-byte string must be cut, with an ellipsis, to
// keep the whole message under 200 bytes. The bytes FF and FE never occur in UTF-8 and must come
// out as the replacement character.
TEST(Args, LongOrBrokenStringsAreShortenedAndSafe) {
    const json object = {{"x", std::string(5000, 'a')}, {"y", std::string("\xff\xfe")}};
    Args args("titlebar_set_max_button", object);
    const std::string long_error = args.number("x").error();
    EXPECT_LT(long_error.size(), 200U);
    EXPECT_NE(long_error.find("…"), std::string::npos);
    EXPECT_NE(args.number("y").error().find("\xEF\xBF\xBD"), std::string::npos);  // U+FFFD
}
