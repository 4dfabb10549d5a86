/*
 * Holds the recent and forget methods of LineParser to the answers of recent_fully and
 * forget_fully. One test takes a table of hand-written lines, valid and broken; the other damages
 * lines from that table at random. Either way a line is copied into a padded buffer, read by one
 * parser the quick way and by a second parser the full way, and the results are copied into plain
 * strings and compared. Both the decision to accept and the values must agree.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "line_parser.h"
#include "line_reader.h"

namespace fenra::recent::detail {
namespace {

using namespace std::literals;

// A line as the reader hands it out: followed by readable bytes for the parser.
struct Padded {
    // The copy may have no spare room, so reserve comes after it and makes the buffer reach
    // kLinePadding bytes past the text. The length stays that of the line, so the parser is not
    // handed the padding as content.
    explicit Padded(std::string_view line) : text(line) { text.reserve(line.size() + kLinePadding); }
    std::string_view view() const { return text; }
    std::string text;
};

using Recent = std::optional<std::array<std::string, 4>>;
using Forget = std::optional<std::array<std::string, 2>>;

// Copies the fields into strings of their own, so that two results can be compared by value
// without relying on the parser or the line buffer. A refused line stays nullopt, which differs
// from an accepted line whose fields are empty.
Recent owned(const std::optional<RecentFields>& fields) {
    if (!fields) {
        return std::nullopt;
    }
    return std::array<std::string, 4>{std::string(fields->app), std::string(fields->path),
                                      std::string(fields->title), std::string(fields->opened)};
}

Forget owned(const std::optional<ForgetFields>& fields) {
    if (!fields) {
        return std::nullopt;
    }
    return std::array<std::string, 2>{std::string(fields->path), std::string(fields->forget)};
}

// Lines near the shape the quick pass takes, each a way it could judge otherwise than the
// full check.
const std::vector<std::string> kNearLines = {
    R"({"app":"lumo","path":"/d/a.fnlu","title":"A","opened":"2024-01-01T00:00:00Z"})",
    R"({"app":"lumo","path":"/d/a.fnlu","title":"A","opened":"2024-01-01T00:00:00Z","size":12})",
    R"({"app":"lumo","path":"/d/a.fnlu","title":"A","opened":"x","size":-0.5e+3})",
    R"({"app":"lumo","path":"/d/a.fnlu","title":"A","opened":"x","size":01})",
    R"({"app":"lumo","path":"/d/a.fnlu","title":"A","opened":"x","size":1.})",
    R"({"app":"lumo","path":"/d/a.fnlu","title":"A","opened":"x","size":-})",
    R"({"app":"lumo","path":"/d/a.fnlu","title":"A","opened":"x","size":12x})",
    R"({"app":"lumo","path":"/d/a.fnlu","title":"A","opened":"x","size":18446744073709551616})",
    R"({"app":"lumo","path":"/d/a.fnlu","title":"A","opened":"x","size":1e999})",
    R"({"app":"lumo","path":"/d/a.fnlu","title":"A","opened":"x","size":tru})",
    R"({"app":"lumo","path":"/d/a.fnlu","title":"A","opened":"x","size":true})",
    R"({"app":"lumo","path":"/d/a.fnlu","title":"A","opened":"x","size":nul})",
    R"({"app":"lumo","path":"/d/a.fnlu","title":"A","opened":"x","note":"\q"})",
    R"({"app":"lumo","path":"/d/a.fnlu","title":"A","opened":"x","note":"\ud800"})",
    R"({"app":"lumo","path":"/d/a.fnlu","title":"A","opened":"x","n\ote":1})",
    R"({"app":"lumo","path":"/d/a.fnlu","title":"A","opened":"x",})",
    R"({"app":"lumo","path":"/d/a.fnlu","title":"A","opened":"x"}})",
    R"({"app":"lumo","path":"/d/a.fnlu","title":"A","opened":"x"}])",
    R"({"app":"lumo","path":"/d/a.fnlu","title":"A","opened":"x"} 1)",
    R"({"app":"lumo","path":"/d/a.fnlu","title":"A","opened":"x"}"")",
    R"({"app":"lumo","path":"/d/a.fnlu","title":"A","opened":"x" "x":1})",
    R"({"app":"lumo","path":"/d/a.fnlu","title":"A","opened" "x"})",
    R"({"app":"lumo","path":"/d/a.fnlu","title":"A",,"opened":"x"})",
    R"({"app":"lumo","path":"/d/a.fnlu","title":"A","opened":"x")",
    R"({"app":"lumo","path":"/d/a.fnlu","title":"A","opened":"x)",
    R"({"app":"lumo","a\u0070p":"lumo","path":"/d/a.fnlu","title":"A","opened":"x"})",
    R"({"app":"lumo","path":"/d/a.fnlu","title":"\u00e9\"\\\/\b\f\n\r\t","opened":"x"})",
    R"({"app":"lumo","path":"/d/a.fnlu","title":"\u00E9\uD83D\uDE00","opened":"x"})",
    R"({"app":"lumo","path":"/d/a.fnlu","title":"\uDE00\uD83D","opened":"x"})",
    R"({"app":"lumo","path":"/d/a.fnlu","title":"\u12","opened":"x"})",
    R"({"path":"/d/a.fnlu","forget":"2024-01-01T00:00:00Z"})",
    R"({"path":"/d/a.fnlu","forget":"2024-01-01T00:00:00Z","forget":"x"})",
    R"({"path":"/d/a.fnlu","forget":"2024-01-01T00:00:00Z","x":[]})",
    "{\"app\":\"lumo\",\"path\":\"/d/\x01.fnlu\",\"title\":\"A\",\"opened\":\"x\"}",
    "{\"app\":\"lumo\",\"path\":\"/d/\x7f.fnlu\",\"title\":\"A\",\"opened\":\"x\"}",
    "{\"app\":\"lumo\",\"path\":\"/d/\xc3\xa9\xed\xa0\x80.fnlu\",\"title\":\"A\",\"opened\":\"x\"}",
    "\xEF\xBB\xBF{\"app\":\"lumo\",\"path\":\"/d/a.fnlu\",\"title\":\"A\",\"opened\":\"x\"}",
    "{\"app\":\"lumo\",\"path\":\"/d/a.fnlu\",\"title\":\"A\",\"opened\":\"x\"}\0"s,
    "{\"app\":\"lumo\",\"path\":\"/d/a.fnlu\",\"title\":\"A\",\"opened\":\"x\"}\x0b",
    " \t\r\n{\"app\":\"lumo\" , \"path\" :\"/d/a.fnlu\",\"title\":\"A\",\"opened\":\"x\"}\n ",
};

// Every line goes through both readings whatever its shape, so an entry line is also tried as a
// forget line and the reverse. The two parsers are separate objects, so the full check cannot
// leave anything behind that helps the quick one.
void expect_same_judgement(LineParser& quick, LineParser& full, std::string_view line) {
    const Padded padded(line);
    EXPECT_EQ(owned(quick.recent(padded.view())), owned(full.recent_fully(padded.view())))
        << "recent: " << line;
    EXPECT_EQ(owned(quick.forget(padded.view())), owned(full.forget_fully(padded.view())))
        << "forget: " << line;
}

// Both parsers are kept for the whole table, so state left over from one line would show up as a
// disagreement on a later one.
TEST(LineParser, QuickPassJudgesAsTheFullCheck) {
    LineParser quick;
    LineParser full;
    for (const std::string& line : kNearLines) {
        expect_same_judgement(quick, full, line);
    }
}

// Random damage to lines of the taken shape: every accepted line must carry the same values
// either way, and every refused one be refused by both.
TEST(LineParser, QuickPassJudgesDamagedLinesAsTheFullCheck) {
    // Mostly characters that matter to JSON: brackets, quotes, escapes, digits and the letters of
    // true, false and null. The last bytes are a control character, DEL, the two halves of an é,
    // which can land apart, and 0xFF, which UTF-8 never uses.
    const std::string alphabet = "{}[]:,\"\\ \t0123456789.-+eEtrufalsn/uabcdefABCDEF\x01\x7f\xc3\xa9\xff";
    // The fixed seed and the plain remainder in pick give the same lines on each run and with each
    // standard library, so a failure can be repeated. pick needs n above zero.
    std::mt19937_64 random(19);
    const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    LineParser quick;
    LineParser full;
    std::size_t taken = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string line = kNearLines[pick(kNearLines.size())];
        for (std::size_t edits = 1 + pick(3); edits > 0; --edits) {
            // The position may equal the length. An insert then appends, an erase removes nothing,
            // and the overwrite needs its own check because there is no character to replace.
            const std::size_t at = pick(line.size() + 1);
            switch (pick(3)) {
                case 0:
                    line.insert(at, 1, alphabet[pick(alphabet.size())]);
                    break;
                case 1:
                    line.erase(at, 1);
                    break;
                default:
                    if (at < line.size()) {
                        line[at] = alphabet[pick(alphabet.size())];
                    }
                    break;
            }
        }
        expect_same_judgement(quick, full, line);
        // The temporary Padded lives until the end of this statement, which is enough because only
        // acceptance is counted and no field is kept.
        taken += full.recent_fully(Padded(line).view()) ? 1 : 0;
        // Stops at the first line that disagrees, so that one fault does not print thousands of
        // messages.
        if (::testing::Test::HasFailure()) {
            return;
        }
    }
    // Enough damaged lines stay valid for the agreement on accepted lines to mean something.
    EXPECT_GT(taken, 500u);
}

}  // namespace
}  // namespace fenra::recent::detail
