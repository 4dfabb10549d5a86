/*
 * Holds the JSON parser to its nesting limit from both sides and to its choice between the two
 * errors. Two builders make texts of an exact depth, which the first two tests place at, just past
 * and far past kMaxDepth. The other tests cover malformed input, and strings that must survive
 * unchanged.
 */
#include <base/json/parse.h>
#include <gtest/gtest.h>

#include <string>

using fenra::json::kMaxDepth;
using fenra::json::parse;
using fenra::json::ParseError;

namespace {

std::string arrays(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

// The innermost null is no container and adds no level: objects(2) is {"a":{"a":null}}, two levels
// deep.
std::string objects(std::size_t depth) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) {
        text += "{\"a\":";
    }
    text += "null";
    text += std::string(depth, '}');
    return text;
}

}  // namespace

// In the third text the outer object takes one level, so 127 arrays inside it reach exactly 128.
TEST(JsonParse, AcceptsNestingUpToTheLimitAndTheResultCanBeWrittenOut) {
    for (const std::string& text :
         {arrays(kMaxDepth), objects(kMaxDepth), "{\"args\":" + arrays(kMaxDepth - 1) + "}"}) {
        auto value = parse(text);
        ASSERT_TRUE(value.has_value()) << text.size();
        EXPECT_EQ(value->dump(), text);
        nlohmann::ordered_json ordered = *value;  // converting recurses too
        EXPECT_EQ(ordered.dump(), text);
    }
}

TEST(JsonParse, RefusesTextsNestedDeeperWithoutRunningOutOfStack) {
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"one level too many", arrays(kMaxDepth + 1)},
        {"objects one level too many", objects(kMaxDepth + 1)},
        // Copying or writing out a value this deep would overflow any thread's stack.
        {"a million arrays", arrays(1'000'000)},
        {"a million objects", objects(1'000'000)},
        {"deep inside a member", R"({"cmd":"x","args":{"value":)" + arrays(5000) + "}}"},
        {"deep in a later array element", "[1,[2,[3," + arrays(kMaxDepth) + "]]]"},
    };
    // The surrounding containers count too: the last case has 3 + 128 = 131 levels.
    for (const Case& c : cases) {
        auto value = parse(c.text);
        ASSERT_FALSE(value.has_value()) << c.name;
        EXPECT_EQ(value.error(), ParseError::TooDeep) << c.name;
    }
}

TEST(JsonParse, RefusesWhatIsNotOneJsonText) {
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"truncated", "{\"cmd\":"},
        {"trailing text", "{} {}"},
        {"invalid UTF-8 in a string", "\"\xff\""},
        {"a lone surrogate escape", R"("\ud800")"},
        {"a raw NUL byte", std::string("\"a\0b\"", 5)},
        {"a raw NUL after a whole text", std::string("{}\0", 3)},
        {"a raw NUL before more text", std::string("{}\0{}", 5)},
        {"deep and unfinished", std::string(1'000'000, '[')},
    };
    // The unfinished million brackets also pass the depth limit, but parse reports a syntax error
    // first. The NUL cases give their length explicitly, since a plain literal would end at the
    // NUL.
    for (const Case& c : cases) {
        auto value = parse(c.text);
        ASSERT_FALSE(value.has_value()) << c.name;
        EXPECT_EQ(value.error(), ParseError::NotJson) << c.name;
    }
}

// The escape is six ordinary characters in the text, so the raw NUL check lets it through and the
// NUL appears only in the decoded string.
TEST(JsonParse, KeepsEscapedNulAndLongStrings) {
    auto nul = parse(R"({"key":"a\u0000b"})");
    ASSERT_TRUE(nul.has_value());
    EXPECT_EQ(nul->at("key").get<std::string>(), std::string("a\0b", 3));

    const std::string long_text(8 << 20, 'x');
    auto long_value = parse("\"" + long_text + "\"");
    ASSERT_TRUE(long_value.has_value());
    EXPECT_EQ(long_value->get<std::string>().size(), long_text.size());
}
