// Lines parsed together in runs must come out exactly as each line parsed alone does,
// whatever the runs meet.
#include <fenra/recent/recent.h>
#include <fenra/recent/recent_logs.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "line_parser.h"
#include "line_reader.h"
#include "reference_read.h"
#include "suite_apps.h"
#include "temp_dir.h"

namespace fenra::recent {
namespace {

using detail::LineParser;
using detail::RecentFields;

// An entry line of lumo's log, without its line feed.
std::string entry(const std::string& name, int second = 0) {
    return R"({"app":"lumo","path":"/d/)" + name + R"(","title":")" + name +
           R"(","opened":"2024-01-01T10:00:)" + (second < 10 ? "0" : "") + std::to_string(second) +
           R"(Z"})";
}

// A string left open: the line still ends as an object does, so it joins a run, and the
// line feed then stands inside a string, which fails the run's first stage as a whole.
const std::string kOpenString = R"({"app":"lumo","path":"/d/open})";

struct Case {
    const char* name;
    std::vector<std::string> lines;  // each is followed by a line feed
    std::size_t entries;             // how many of the lines are entries
};

std::vector<Case> cases() {
    std::vector<Case> table = {
        {"two documents on a line",
         {entry("a"), entry("b") + " " + entry("c"), entry("d") + entry("e"), entry("f")},
         2},
        {"a document over two lines",
         {entry("a"), R"({"app":"lumo","path":"/d/b",)",
          R"("title":"b","opened":"2024-01-01T10:00:00Z"})", R"([{"app":"lumo"})", R"([2]])",
          entry("c")},
         2},
        {"a bad line in the middle of a run",
         {entry("a"), entry("b"), kOpenString, entry("c"), entry("d")},
         4},
        {"bytes that are not UTF-8 and a control character in a string",
         {entry("a"),
          // One line in three literals, so that the byte sits between raw strings.
          // NOLINTNEXTLINE(bugprone-suspicious-missing-comma)
          R"({"app":"lumo","path":"/d/)"
          "\xff"
          R"(","title":"t","opened":"2024-01-01T10:00:00Z"})",
          entry("b"),
          "{\"app\":\"lumo\",\"path\":\"/d/"
          "\x01\",\"title\":\"t\",\"opened\":\"2024-01-01T10:00:00Z\"}",
          entry("c")},
         3},
        {"a number past 64 bits and nesting past simdjson's limit",
         {entry("a"),
          R"({"app":"lumo","path":"/d/big","title":"big","opened":"2024-01-01T10:00:00Z","size":123456789012345678901234567890})",
          entry("b"),
          R"({"app":"lumo","path":"/d/deep","title":"deep","opened":"2024-01-01T10:00:00Z","x":)" +
              std::string(1500, '[') + std::string(1500, ']') + "}",
          entry("c")},
         5},
        {"blank lines", {"", entry("a"), "", "\r", "   ", "\t", entry("b"), "", ""}, 2},
        {"white space around a document and carriage returns",
         {"  " + entry("a"), entry("b") + "  ", entry("c") + "\r", entry("d") + "\r\r", entry("e")},
         5},
        {"lines that are not entries",
         {R"("lumo")", "123", "[]", "{}", entry("a") + "x", "\xEF\xBB\xBF" + entry("b"),
          entry("c") + std::string(1, '\0'), R"(["lumo","/d/d","d","2024-01-01T10:00:00Z"])",
          R"({"app":"lumo","path":"/d/e","path":"/d/f","title":"e","opened":"2024-01-01T10:00:00Z"})"},
         1},
    };
    // Several runs, each with lines torn now and then.
    Case runs{"more than one run, with torn lines", {}, 0};
    for (int i = 0; i < 3000; ++i) {
        if (i % 97 == 13) {
            runs.lines.push_back(kOpenString);
        } else if (i % 89 == 5) {
            runs.lines.push_back(entry("torn" + std::to_string(i)).substr(0, 40));
        } else {
            runs.lines.push_back(entry("n" + std::to_string(i), i % 60));
            ++runs.entries;
        }
    }
    table.push_back(std::move(runs));
    // More lines the stream cannot take than it is started again for in one run.
    Case refused{"a run full of lines the stream cannot take", {}, 0};
    for (int i = 0; i < 40; ++i) {
        refused.lines.push_back(entry("x" + std::to_string(i)) + entry("y"));
        refused.lines.push_back(entry("ok" + std::to_string(i)));
        ++refused.entries;
    }
    table.push_back(std::move(refused));
    return table;
}

struct Seen {
    std::size_t start;
    std::optional<std::vector<std::string>> fields;
};

std::optional<std::vector<std::string>> texts_of(const RecentFields* fields) {
    if (fields == nullptr) {
        return std::nullopt;
    }
    return std::vector<std::string>{std::string(fields->app), std::string(fields->path),
                                    std::string(fields->title), std::string(fields->opened)};
}

// A text per line seen: where it starts, and its members or "-".
std::vector<std::string> describe(const std::vector<Seen>& seen) {
    std::vector<std::string> texts;
    for (const Seen& line : seen) {
        std::string text = std::to_string(line.start);
        if (line.fields) {
            for (const std::string& field : *line.fields) {
                text += " [" + field + "]";
            }
        } else {
            text += " -";
        }
        texts.push_back(std::move(text));
    }
    return texts;
}

TEST(LineRuns, GiveWhatEachLineGivesAlone) {
    for (const Case& c : cases()) {
        std::string block;
        std::vector<Seen> alone;
        LineParser single;
        for (const std::string& line : c.lines) {
            std::string text = line;
            if (text.ends_with('\r')) {
                text.pop_back();
            }
            std::string padded = text;
            padded.reserve(text.size() + detail::kLinePadding);
            alone.push_back({block.size(), std::nullopt});
            if (const auto fields = single.recent(std::string_view(padded.data(), text.size()))) {
                alone.back().fields = texts_of(&*fields);
            }
            block += line + "\n";
        }
        const std::size_t size = block.size();
        block.append(detail::kLinePadding, '\0');

        std::vector<Seen> together;
        LineParser parser;
        parser.recent_lines(std::string_view(block.data(), size),
                            [&](std::size_t start, const RecentFields* fields) {
                                together.push_back({start, texts_of(fields)});
                            });
        const auto got = describe(together);
        const auto want = describe(alone);
        ASSERT_EQ(got.size(), want.size()) << c.name;
        for (std::size_t i = 0; i < got.size(); ++i) {
            ASSERT_EQ(got[i], want[i]) << c.name << ", line " << i;
        }
        std::size_t entries = 0;
        for (const Seen& line : together) {
            entries += line.fields ? 1 : 0;
        }
        EXPECT_EQ(entries, c.entries) << c.name;
    }
}

// The same logs read through the library: as the plain reading gives them, and again with the
// last line left without its line feed.
TEST(LineRuns, ReadAsThePlainReadingDoes) {
    for (const Case& c : cases()) {
        for (const bool final_feed : {true, false}) {
            testing::TempDir dir;
            std::string log;
            for (const std::string& line : c.lines) {
                log += line + "\n";
            }
            if (!final_feed) {
                log.pop_back();
            }
            dir.write("recent/lumo.jsonl", log);
            const auto read = read_in(dir.path(), testing::kSuiteApps);
            EXPECT_EQ(read, testing::reference_read_in(dir.path()))
                << c.name << (final_feed ? "" : ", no final line feed");
            EXPECT_FALSE(read.empty()) << c.name;
        }
    }
}

}  // namespace
}  // namespace fenra::recent
