/*
 * Pins down which lines of text parse into a RecentEntry or a ForgetEntry and which are refused,
 * and that a written forget line reads back unchanged. The tables feed parse_recent_line one
 * string at a time, and the forget tests treat parse_forget_line and forget_line case by case.
 * Some cases come twice, plain and with an integer too large for 64 bits, because such a number
 * brings in a second parser that must reach the same verdict. The tests share only constants and a
 * pure helper, so they may run in any order.
 */
#include <fenra/recent/line.h>
#include <gtest/gtest.h>

#include <string>

namespace fenra::recent {
namespace {

using namespace std::literals;

// Every accepted line below must spell exactly these four values, as the loop compares each result
// with this one entry.
const RecentEntry kEntry{"lumo", "/d/a.fnlu", "A", "2024-01-01T00:00:00Z"};

// Objects are read by name, so order is free and escapes in names count as the letters they stand
// for. The array shape has no names and relies on position: app, path, title, opened.
TEST(RecentLine, ReadsEveryWellFormedShape) {
    // The line with "x" holds it twice: repeating an unknown name does no harm, whereas repeating
    // a known one is refused further down.
    const std::string_view accepted[] = {
        R"({"app":"lumo","path":"/d/a.fnlu","title":"A","opened":"2024-01-01T00:00:00Z"})",
        R"({"opened":"2024-01-01T00:00:00Z","title":"A","path":"/d/a.fnlu","app":"lumo"})",
        // Unknown members are ignored whatever they hold, a 65-bit integer included.
        R"({"app":"lumo","size":18446744073709551616,"path":"/d/a.fnlu","title":"A","opened":"2024-01-01T00:00:00Z"})",
        R"({"app":"lumo","path":"/d/a.fnlu","x":null,"x":[1,{"y":2}],"title":"A","opened":"2024-01-01T00:00:00Z"})",
        // Some lines are split over two literals; each is still one case.
        // NOLINTNEXTLINE(bugprone-suspicious-missing-comma)
        " \t{\"app\":\"lumo\",\"path\":\"/d/"
        "a.fnlu\",\"title\":\"A\",\"opened\":\"2024-01-01T00:00:00Z\"} \r",
        R"({"app":"lumo","p\u0061th":"/d/a.fnlu","title":"\u0041","opened":"2024-01-01T00:00:00Z"})",
        R"(["lumo","/d/a.fnlu","A","2024-01-01T00:00:00Z"])",
    };
    // Comparing the result directly with an entry fails on a refusal as well as on a wrong field.
    for (const auto line : accepted) {
        EXPECT_EQ(parse_recent_line(line), kEntry) << line;
    }
}

// Deeper than simdjson's default limit of 1024 levels.
std::string nested_arrays(std::size_t depth) {
    // A depth of 3 gives [[[]]], valid JSON with an empty innermost array.
    return std::string(depth, '[') + std::string(depth, ']');
}

TEST(RecentLine, IgnoresUnknownMembersNestedHoweverDeep) {
    // Kept without braces so that the deep value can be spliced in behind the known members and
    // more text added after the object.
    const std::string fields =
        R"("app":"lumo","path":"/d/a.fnlu","title":"A","opened":"2024-01-01T00:00:00Z")";
    // 1500 levels is past simdjson's default of 1024, so a reader that stopped there would refuse
    // the line instead of skipping the unknown value.
    const std::string deep = nested_arrays(1500);
    // Alone, and behind a number only the slower parser holds: the two parsers judge alike.
    EXPECT_EQ(parse_recent_line("{" + fields + R"(,"x":)" + deep + "}"), kEntry);
    EXPECT_EQ(parse_recent_line(R"({"n":18446744073709551616,)" + fields + R"(,"x":)" + deep + "}"),
              kEntry);
    // Here the deep value stands first and has to be skipped before either known member is
    // reached.
    EXPECT_EQ(parse_forget_line(R"({"x":)" + deep + R"(,"path":"/d/a.fnlu","forget":"y"})"),
              (ForgetEntry{"/d/a.fnlu", "y"}));
    // The same faults as in shallow lines are still refused.
    EXPECT_FALSE(parse_recent_line(R"({"app":"lumo","path":"/d/a.fnlu","x":)" + deep +
                                   R"(,"opened":"2024-01-01T00:00:00Z"})"));
    EXPECT_FALSE(parse_recent_line("{" + fields + R"(,"x":)" + deep + "} x"));
    // Four elements, so the count is right; the line fails because the first is not a string. A
    // position in the array shape is never an unknown member to be ignored.
    EXPECT_FALSE(parse_recent_line("[" + deep + R"(,"lumo","/d/a.fnlu","A"])"));
}

// Escapes are decoded, but nothing is trimmed or judged: a title of two spaces stays two spaces.
TEST(RecentLine, KeepsTextAsWritten) {
    const auto entry = parse_recent_line(
        R"({"app":"yelt","path":"/d/\u00fcber \"x\".md","title":"  ","opened":"not a time"})");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->path, "/d/über \"x\".md");
    EXPECT_EQ(entry->title, "  ");
    EXPECT_EQ(entry->opened, "not a time");  // times are judged by the reader, not here
}

// An entry needs all four known values, each once and each a string, an absolute path, valid UTF-8
// throughout, and nothing but JSON whitespace around it. The array shape takes exactly four
// elements.
TEST(RecentLine, RefusesEverythingElse) {
    // A repeated path is refused even when both copies are equal. 1e999999 lies beyond the range
    // of a double, while 18446744073709551616 is 2^64 and fits one, which is why only the first
    // spoils a line as an unknown member. The sv suffix keeps the trailing NUL in the view; a view
    // made from a plain literal would end before it and the line would look valid.
    const std::string_view refused[] = {
        "",
        "   ",
        R"({"app":"lumo","path":"/d/a.fnlu","opened":"2024-01-01T00:00:00Z"})",
        R"({"app":"lumo","path":"/d/a.fnlu","path":"/d/a.fnlu","title":"A","opened":"2024-01-01T00:00:00Z"})",
        R"({"app":"lumo","path":"/d/a.fnlu","title":null,"opened":"2024-01-01T00:00:00Z"})",
        R"({"app":"lumo","path":"/d/a.fnlu","title":7,"opened":"2024-01-01T00:00:00Z"})",
        R"({"app":"lumo","path":["/d/a.fnlu"],"title":"A","opened":"2024-01-01T00:00:00Z"})",
        R"({"app":"lumo","path":"/d/a.fnlu","title":"A","opened":"2024-01-01T00:00:00Z"} x)",
        R"({"app":"lumo","path":"/d/a.fnlu","title":"A","opened":"2024-01-01T00:00:00Z"}{})",
        R"({"app":"lumo","path":"/d/a.fnlu","title":"A","opened":"2024-01-01T00:00:00Z")",
        R"(["lumo","/d/a.fnlu","A"])",
        R"(["lumo","/d/a.fnlu","A","2024-01-01T00:00:00Z","extra"])",
        R"(["lumo","/d/a.fnlu",null,"2024-01-01T00:00:00Z"])",
        R"("lumo")",
        R"({"app":"lumo","path":"/d/a.fnlu","title":"\ud800","opened":"2024-01-01T00:00:00Z"})",
        // Split over two literals so that the byte does not run into the letters after it.
        // NOLINTNEXTLINE(bugprone-suspicious-missing-comma)
        "{\"app\":\"lumo\",\"path\":\"/d/"
        "\xff.fnlu\",\"title\":\"A\",\"opened\":\"2024-01-01T00:00:00Z\"}",
        "{\"app\":\"lumo\",\"path\":\"/d/"
        "a.fnlu\",\"title\":\"A\",\"opened\":\"2024-01-01T00:00:00Z\"}\xc3",
        "\xEF\xBB\xBF{\"app\":\"lumo\",\"path\":\"/d/a.fnlu\",\"title\":\"A\",\"opened\":\"x\"}",
        "{\"app\":\"lumo\",\"path\":\"/d/a.fnlu\",\"title\":\"A\",\"opened\":\"x\"}\u00a0",
        "{\"app\":\"lumo\",\"path\":\"/d/a.fnlu\",\"title\":\"A\",\"opened\":\"x\"}\0"sv,
        // The same faults with a number only the slower parser can hold.
        R"({"n":1e999999,"app":"lumo","path":"/d/a.fnlu","title":"A","opened":"x"})",
        R"({"n":18446744073709551616,"app":"lumo","app":"lumo","path":"/d/a.fnlu","title":"A","opened":"x"})",
        R"({"n":18446744073709551616,"app":"lumo","path":"/d/a.fnlu","title":1,"opened":"x"})",
        R"({"n":18446744073709551616,"app":"lumo","path":"/d/a.fnlu","opened":"x"})",
        R"({"n":18446744073709551616,"app":"lumo","path":"/d/a.fnlu","title":"A","opened":"x"} 1)",
        "\xEF\xBB\xBF{\"n\":18446744073709551616,\"app\":\"lumo\",\"path\":\"/d/"
        "a.fnlu\",\"title\":\"A\",\"opened\":\"x\"}",
        R"([18446744073709551616,"lumo","/d/a.fnlu","A"])",
        // A path that is not absolute names no document (and "-x.md" would be an option).
        R"({"app":"yelt","path":"-x.md","title":"A","opened":"2024-01-01T00:00:00Z"})",
        R"({"app":"yelt","path":"-d/y.md","title":"A","opened":"2024-01-01T00:00:00Z"})",
        R"({"app":"lumo","path":"d/a.fnlu","title":"A","opened":"2024-01-01T00:00:00Z"})",
        R"({"app":"lumo","path":"","title":"A","opened":"2024-01-01T00:00:00Z"})",
        R"(["lumo","./a.fnlu","A","2024-01-01T00:00:00Z"])",
        R"({"n":18446744073709551616,"app":"lumo","path":"a.fnlu","title":"A","opened":"x"})",
    };
    for (const auto line : refused) {
        EXPECT_FALSE(parse_recent_line(line)) << line;
    }
}

// The array shape is path, then forget time. Objects follow the same rules as entries: any order,
// unknown members ignored.
TEST(ForgetLine, ReadsObjectsAndPairsOnly) {
    const ForgetEntry expected{"/d/a.fnlu", "2024-01-01T00:00:00Z"};
    EXPECT_EQ(parse_forget_line(R"({"forget":"2024-01-01T00:00:00Z","path":"/d/a.fnlu","n":1})"),
              expected);
    EXPECT_EQ(parse_forget_line(R"(["/d/a.fnlu","2024-01-01T00:00:00Z"])"), expected);
    // An entry line is not a forget line, in either shape.
    EXPECT_FALSE(parse_forget_line(
        R"({"app":"lumo","path":"/d/a.fnlu","title":"A","opened":"2024-01-01T00:00:00Z"})"));
    EXPECT_FALSE(parse_forget_line(R"(["lumo","/d/a.fnlu","A","2024-01-01T00:00:00Z"])"));
    // Two different times for one name: neither the first nor the last wins, the line is refused.
    EXPECT_FALSE(parse_forget_line(R"({"path":"/d/a.fnlu","forget":"x","forget":"y"})"));
    EXPECT_FALSE(parse_forget_line(R"({"path":"-x.md","forget":"2024-01-01T00:00:00Z"})"));
}

TEST(ForgetLine, IsCompactJsonWithPathFirst) {
    // Mixes characters that JSON has to escape with a slash and non-ASCII text, which are written
    // as they are.
    const ForgetEntry entry{"/d/\"q\" \\ \n\x01 é/€.pdf", "2024-05-06T07:08:09Z"};
    const std::string line = forget_line(entry);
    EXPECT_EQ(line,
              "{\"path\":\"/d/\\\"q\\\" \\\\ \\n\\u0001 "
              "é/€.pdf\",\"forget\":\"2024-05-06T07:08:09Z\"}\n");
    // The closing line feed is cut off, so the parser gets what a reader splitting at line feeds
    // would hand it.
    EXPECT_EQ(parse_forget_line(std::string_view(line).substr(0, line.size() - 1)), entry);
}

}  // namespace
}  // namespace fenra::recent
