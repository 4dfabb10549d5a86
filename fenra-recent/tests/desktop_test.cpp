/*
 * Tests how files from a desktop list join the rows read from the suite's logs. The fixture builds
 * a state root in a temporary folder; a test writes documents and log lines there, pushes desktop
 * entries into a vector, and compares what list() returns with the expected rows. Both sources
 * count time in seconds from one base, so a log line and a desktop entry can be placed before,
 * after or level with each other. The last test feeds merge_candidates directly, without files or
 * logs.
 */
#include <fenra/recent/desktop.h>
#include <fenra/recent/documents_json.h>
#include <fenra/recent/key.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <ranges>
#include <set>

#include "suite_apps.h"
#include "temp_dir.h"

namespace fenra::recent {
namespace {

namespace fs = std::filesystem;
using testing::entry_line;
using testing::TempDir;

// 2024-01-01T00:00:00Z in ms after the epoch; desktop times are counted from it.
constexpr std::uint64_t kJanuary = 1'704'067'200'000;

// A state root with documents, the suite's logs and a desktop list the test fills.
class DesktopTest : public ::testing::Test {
  protected:
    // Creates the file empty and returns its path. The file has to exist: an entry whose path
    // leads to no file gives no row, as the gone.pdf case shows.
    std::string doc(std::string_view name) {
        return dir.write("docs/" + std::string(name), "").string();
    }
    // A document that is a folder, for the app whose documents are folders.
    std::string folder(std::string_view name) {
        const fs::path where = dir / "docs" / name;
        fs::create_directories(where);
        return where.string();
    }
    // A log line `second` seconds after kJanuary.
    void log(std::string_view app, std::string_view path, std::string_view title, int second) {
        // The date is fixed, so `second` must stay below 86400. 100 gives 00:01:40.
        char opened[32];
        std::snprintf(opened, sizeof opened, "2024-01-01T%02d:%02d:%02dZ", second / 3600,
                      second / 60 % 60, second % 60);
        dir.append("state/recent/" + std::string(app) + ".jsonl",
                   entry_line(app, path, title, opened));
    }
    // The desktop-side counterpart of log()'s `second`: at(100) is 1,704,067,300,000, the same
    // instant as a log line written with 100.
    static std::uint64_t at(int second) { return kJanuary + (std::uint64_t(second) * 1000); }

    // Reads the state root anew on each call, through the one RecentLogs of the fixture, so a test
    // may add lines or entries between calls.
    std::vector<Candidate> list() {
        return listed_candidates(logs, dir / "state", catalogue, desktop);
    }
    // The rows without the desktop list, as the baseline that merging must not disturb.
    std::vector<Candidate> logged_only() {
        return recent_candidates(logs, dir / "state", catalogue);
    }

    TempDir dir;
    RecentLogs logs{testing::kSuiteApps};
    std::vector<DesktopEntry> desktop;
    std::set<std::string, std::less<>> installed{"lumo", "kaddo", "rivo",  "zandu",
                                                 "oppi", "yelt",  "hollo", "gavro"};
    // The lambda looks in `installed` when it is called, so a test can erase an app after the
    // fixture is built.
    AppCatalogue catalogue{testing::kSuiteApps,
                           [this](std::string_view slug) { return installed.contains(slug); }};
};

TEST_F(DesktopTest, ADesktopEntryIsARowByTheLogRowsRules) {
    // Takes away the app for db.sqlite, whose type is otherwise known, so that case fails on
    // installation alone.
    installed.erase("zandu");
    const std::string logged_md = doc("logged.md");
    log("yelt", logged_md, "Logged", 10);
    struct Case {
        std::string path;
        std::string app;  // of the row; empty: no row
    };
    // A non-empty app means a row is expected. The path with a NUL is built with its length, 13,
    // because a plain C string would end at the NUL and test "/docs/nul" instead.
    const Case cases[] = {
        {doc("sheet.xlsx"), "kaddo"},
        {doc("Deck.FNRI"), "rivo"},
        {folder("refs.fnop"), "oppi"},
        {doc("file.fnop"), ""},                  // oppi opens folders only
        {doc("notes.txt"), ""},                  // no suite type
        {(dir / "docs/gone.pdf").string(), ""},  // no file
        {"docs/relative.md", ""},                // not an absolute path
        {doc("db.sqlite"), ""},                  // its app is not installed
        {logged_md, ""},                         // the log's row stands for it
        {std::string("/docs/nul\0.md", 13), ""},
        {doc("-x.md"), "yelt"},  // a name like an option is still a file's name
    };
    int second = 100;
    // Each case is one second newer than the one before, from 100 to 110, which fixes the order of
    // the rows.
    for (const Case& c : cases) {
        desktop.push_back({c.path, at(second++)});
    }
    const auto rows = list();
    std::vector<std::pair<std::string, std::string>> seen;
    seen.reserve(rows.size());
    for (const Candidate& row : rows) {
        // The prefix tells the sources apart: if the desktop entry for logged.md displaced the
        // log's row, the path would match but the app would not.
        seen.emplace_back(row.path, row.from_desktop ? row.app : "log:" + row.app);
    }
    std::vector<std::pair<std::string, std::string>> expected;
    // Newest first means the last case leads: -x.md at 110, then refs.fnop at 102, Deck.FNRI at
    // 101 and sheet.xlsx at 100.
    for (const Case& c : std::views::reverse(cases)) {
        if (!c.app.empty()) {
            expected.emplace_back(c.path, c.app);
        }
    }
    // Last because it keeps its log time of 10, although the desktop list has the same file at
    // 108.
    expected.emplace_back(logged_md, "log:yelt");
    EXPECT_EQ(seen, expected);
}

TEST_F(DesktopTest, DesktopRowsCarryTheUsualMembersThenTheirSource) {
    const std::string sheet = doc("sheet.xlsx");
    // The odd 123 ms show that a desktop time reaches the JSON without being cut to whole seconds.
    desktop.push_back({sheet, at(5) + 123});
    const auto rows = recent_documents(list());
    ASSERT_EQ(rows.size(), 1U);
    EXPECT_EQ(rows[0].id, recent_key("kaddo", sheet));
    EXPECT_EQ(rows[0].title, "sheet.xlsx");
    // ordered_json keeps the order of insertion, so comparing the dumped text checks the order of
    // the members as well as their values.
    const nlohmann::ordered_json json = rows[0];
    EXPECT_EQ(json.dump(), "{\"id\":\"" + rows[0].id +
                               "\",\"title\":\"sheet.xlsx\",\"name\":\"sheet.xlsx\",\"app\":"
                               "\"kaddo\",\"openedMs\":" +
                               std::to_string(at(5) + 123) + ",\"folder\":\"" +
                               std::filesystem::path(sheet).parent_path().filename().string() +
                               "\",\"source\":\"desktop\"}");
}

TEST_F(DesktopTest, LogRowsStayAsTheyAreAmongDesktopRows) {
    for (int i = 0; i < 5; ++i) {
        log("lumo", doc("d" + std::to_string(i) + ".fnlu"), "Doc " + std::to_string(i), i * 10);
    }
    // Taken before the desktop entries are added; whole candidates are compared later, so a change
    // to any compared field of a log row shows.
    const auto before = logged_only();
    // The log rows stand at 0, 10, 20, 30 and 40, so 25 falls between d3 and d2. The older entry
    // is pushed first, so the desktop list is not in newest-first order here.
    desktop.push_back({doc("between.md"), at(25)});
    desktop.push_back({doc("newest.pdf"), at(100)});
    const auto rows = list();
    std::vector<Candidate> from_logs;
    std::vector<std::string> order;
    for (const Candidate& row : rows) {
        order.push_back(document_name(row.path));
        if (!row.from_desktop) {
            from_logs.push_back(row);
        }
    }
    EXPECT_EQ(from_logs, before);
    EXPECT_EQ(order, (std::vector<std::string>{"newest.pdf", "d4.fnlu", "d3.fnlu", "between.md",
                                               "d2.fnlu", "d1.fnlu", "d0.fnlu"}));
}

TEST_F(DesktopTest, TheThirtyNewestOfBothListsAreTheRows) {
    // These alone fill the limit, at 100 to 129, so a desktop row can enter only by pushing a log
    // row out.
    for (int i = 0; i < 30; ++i) {
        log("lumo", doc("d" + std::to_string(i) + ".fnlu"), "t", 100 + i);
    }
    desktop.push_back({doc("newer.md"), at(200)});
    desktop.push_back({doc("tied.md"), at(100)});  // as old as the oldest log row: it loses
    desktop.push_back({doc("older.md"), at(50)});
    const auto rows = list();
    ASSERT_EQ(rows.size(), kMaxRecentRows);
    EXPECT_EQ(document_name(rows.front().path), "newer.md");
    EXPECT_TRUE(rows.front().from_desktop);
    // newer.md takes one place and d29 to d1 the other 29. d0 and tied.md, both at 100, fall past
    // the end, and older.md after them.
    EXPECT_EQ(document_name(rows.back().path), "d1.fnlu");
}

TEST_F(DesktopTest, AFileAnyLogNamesIsNoDesktopRowHoweverOldItsLine) {
    const std::string old_doc = doc("old.md");
    log("yelt", old_doc, "Old", 1);
    // Forgotten, and then beyond the thirty rows: the log still names it.
    dir.append("state/recent/hub.jsonl", testing::forget_text(old_doc, "2024-01-01T00:00:02Z"));
    // Thirty newer rows fill the list, so old.md could not appear from its log line even without
    // the forget line.
    for (int i = 0; i < 30; ++i) {
        log("lumo", doc("d" + std::to_string(i) + ".fnlu"), "t", 100 + i);
    }
    // At 500 this would be the first row if the log's mention did not rule it out.
    desktop.push_back({old_doc, at(500)});
    // Spelled differently, it is still the same file.
    const std::string twice = doc("twice.pdf");
    desktop.push_back({(dir / "docs//./twice.pdf").string(), at(400)});
    desktop.push_back({twice, at(300)});
    const auto rows = list();
    ASSERT_EQ(rows.size(), kMaxRecentRows);
    // Of two spellings of one file the newer entry stays, with its own spelling and time. The next
    // row comes from a log, so the entry at 300 has gone rather than moved down.
    EXPECT_EQ(rows[0].path, (dir / "docs//./twice.pdf").string());
    EXPECT_EQ(rows[0].opened_ms, at(400));
    EXPECT_FALSE(rows[1].from_desktop);
    for (const Candidate& row : rows) {
        EXPECT_NE(row.path, old_doc);
    }
}

TEST(MergeCandidates, KeepsOrderDropsRepeatedIdsAndCaps) {
    // App and title are the same for all rows, so two rows can differ in id only through their
    // paths.
    const auto row = [](std::string path, std::uint64_t ms, bool desktop) {
        return Candidate{.app = "yelt",
                         .title = {},
                         .path = std::move(path),
                         .opened_ms = ms,
                         .not_answering = false,
                         .from_desktop = desktop};
    };
    struct Case {
        std::vector<Candidate> logged;
        std::vector<Candidate> desktop;
        std::vector<std::string> paths;
    };
    // With equal times the logged row goes first. In the last case "//a.md" names the same
    // document as "/a.md", and the logged row wins although the desktop one is newer, 9 against 3.
    const Case cases[] = {
        {{}, {}, {}},
        {{row("/a.md", 3, false)}, {}, {"/a.md"}},
        {{}, {row("/b.md", 3, true)}, {"/b.md"}},
        {{row("/a.md", 3, false)}, {row("/b.md", 3, true)}, {"/a.md", "/b.md"}},
        {{row("/a.md", 3, false)}, {row("/b.md", 4, true)}, {"/b.md", "/a.md"}},
        {{row("/a.md", 3, false)}, {row("//a.md", 9, true)}, {"/a.md"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> paths;
        for (const Candidate& merged : merge_candidates(c.logged, c.desktop)) {
            paths.push_back(merged.path);
        }
        EXPECT_EQ(paths, c.paths);
    }
    std::vector<Candidate> many;
    many.reserve(40);
    // Times fall from 100 to 61, so the input is already newest first and only the cap is at work.
    for (std::uint64_t i = 0; i < 40; ++i) {
        many.push_back(row("/" + std::to_string(i) + ".md", 100 - i, true));
    }
    EXPECT_EQ(merge_candidates({}, many).size(), kMaxRecentRows);
}

}  // namespace
}  // namespace fenra::recent
