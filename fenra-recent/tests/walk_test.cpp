// How an answer walks the lines: the complete lines of every log merged with the unfinished
// last lines, newest first, each path's first line its entry, with the caller's filter, the
// forget lines and a visit that stops early. Each case's entries are written out by hand.
#include <fenra/recent/recent_logs.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "reference_read.h"
#include "suite_apps.h"
#include "temp_dir.h"

namespace fenra::recent {
namespace {

using testing::entry_line;
using testing::forget_text;
using testing::TempDir;

// A line at 2024-01-01T10:00:0<second>Z.
std::string line(std::string_view app, std::string_view path, std::string_view title, int second) {
    // `second` must be 0 to 9, since its digit follows a fixed 0: 5 gives 10:00:05Z, but 12 would
    // give 10:00:012Z.
    return entry_line(app, path, title, "2024-01-01T10:00:0" + std::to_string(second) + "Z");
}

// The same line without its line feed: a log's unfinished last line.
std::string unfinished(std::string_view app, std::string_view path, std::string_view title,
                       int second) {
    std::string text = line(app, path, title, second);
    // Removes the line feed that entry_line ends with. The result has to be the last text of its
    // log, or the next line would run on from it.
    text.pop_back();
    return text;
}

// One set of logs, the way to visit them and the expected outcome. Entries are compared by title
// alone, so the lines within a case need different titles for a mix-up to show.
struct Case {
    const char* name;
    // The order of these pairs is only the order of writing. Where times are equal, the expected
    // titles follow the order of the logs in kSuiteApps.
    std::vector<std::pair<std::string, std::string>> logs;  // file under recent/, its bytes
    std::size_t stop_after;                                 // entries the visit takes; 0: all
    // Empty means that no filter is passed at all, so the visit goes through the other overload of
    // visit_in.
    std::string_view unwanted_app;                          // the filter refuses its entries
    std::vector<std::string> titles;                        // the entries the visit is given
};

// Two cases worked through. Equal times: the lines are numbered lumo 1, kaddo 2 and 3, yelt 4,
// with seconds 5, 5, 6, 6; sorted downwards by second, then number, that gives 4, 3, 2, 1.
// Unwanted entries: kaddo's line at 6 is the newest for /d/a, so it is refused and lumo's line at
// 1 stays out as well; yelt at 4 is given, kaddo at 3 is refused, and lumo at 2 is given.
std::vector<Case> cases() {
    return {
        {"unfinished lines take their place among the complete ones by time",
         {{"lumo.jsonl",
           line("lumo", "/d/1", "lumo 1", 1) + unfinished("lumo", "/d/4", "lumo 4", 4)},
          {"kaddo.jsonl",
           line("kaddo", "/d/2", "kaddo 2", 2) + line("kaddo", "/d/3", "kaddo 3", 3)},
          {"yelt.jsonl", unfinished("yelt", "/d/5", "yelt 5", 5)}},
         0,
         "",
         {"yelt 5", "lumo 4", "kaddo 3", "kaddo 2", "lumo 1"}},
        {"on equal times the line of the later log comes first, unfinished or not",
         {{"lumo.jsonl", unfinished("lumo", "/d/a", "lumo, unfinished", 5)},
          {"kaddo.jsonl", line("kaddo", "/d/b", "kaddo, complete", 5) +
                              unfinished("kaddo", "/d/c", "kaddo, unfinished", 6)},
          {"yelt.jsonl", line("yelt", "/d/d", "yelt, complete", 6)}},
         0,
         "",
         {"yelt, complete", "kaddo, unfinished", "kaddo, complete", "lumo, unfinished"}},
        {"an unfinished line at the time of a complete one of its log comes first",
         {{"gavro.jsonl",
           line("gavro", "/d/a", "complete", 5) + unfinished("gavro", "/d/b", "unfinished", 5)}},
         0,
         "",
         {"unfinished", "complete"}},
        {"an unfinished line older than a complete line of its path is left out",
         {{"lumo.jsonl", line("lumo", "/d/a", "newer, complete", 5)},
          {"kaddo.jsonl", unfinished("kaddo", "/d/a", "older, unfinished", 1)}},
         0,
         "",
         {"newer, complete"}},
        {"an unfinished line stands in for older complete lines of its path",
         {{"lumo.jsonl", line("lumo", "/d/a", "older, complete", 1)},
          {"kaddo.jsonl", unfinished("kaddo", "/d/a", "newer, unfinished", 5)}},
         0,
         "",
         {"newer, unfinished"}},
        {"a newer complete line leaves out older ones of its path",
         {{"lumo.jsonl", line("lumo", "/d/a", "oldest", 1) + line("lumo", "/d/a", "newest", 3) +
                             line("lumo", "/d/b", "other", 0)},
          {"kaddo.jsonl", line("kaddo", "/d/a", "middle", 2)}},
         0,
         "",
         {"newest", "other"}},
        {"the visit stops at an unfinished line",
         {{"lumo.jsonl", line("lumo", "/d/1", "first", 5)},
          {"kaddo.jsonl", unfinished("kaddo", "/d/2", "second", 4)},
          {"yelt.jsonl", line("yelt", "/d/3", "third", 3)}},
         2,
         "",
         {"first", "second"}},
        {"the visit stops at a complete line",
         {{"lumo.jsonl", unfinished("lumo", "/d/1", "first", 5)},
          {"kaddo.jsonl", line("kaddo", "/d/2", "second", 4)},
          {"yelt.jsonl", unfinished("yelt", "/d/3", "third", 3)}},
         2,
         "",
         {"first", "second"}},
        {"unwanted entries are passed over, and still leave out older lines of their path",
         {{"lumo.jsonl",
           line("lumo", "/d/a", "lumo, older than kaddo's", 1) + line("lumo", "/d/c", "lumo", 2)},
          {"kaddo.jsonl", line("kaddo", "/d/b", "kaddo, complete", 3) +
                              unfinished("kaddo", "/d/a", "kaddo, unfinished", 6)},
          {"yelt.jsonl", unfinished("yelt", "/d/d", "yelt", 4)}},
         0,
         "kaddo",
         {"yelt", "lumo"}},
        {"forget lines hide unfinished and complete entries opened before them",
         {{"hub.jsonl", forget_text("/d/a", "2024-01-01T10:00:05Z") +
                            forget_text("/d/b", "2024-01-01T10:00:05Z")},
          {"lumo.jsonl", unfinished("lumo", "/d/a", "forgotten, unfinished", 4)},
          {"kaddo.jsonl",
           line("kaddo", "/d/c", "kept", 2) + line("kaddo", "/d/b", "forgotten, complete", 3)},
          {"yelt.jsonl", unfinished("yelt", "/d/e", "yelt", 6)}},
         0,
         "",
         {"yelt", "kept"}},
    };
}

// The titles a visit is given, every one it is given, also after it asked to stop.
std::vector<std::string> visited(RecentLogs& logs, const TempDir& dir, const Case& c) {
    std::vector<std::string> titles;
    const RecentLogs::Visitor visit = [&](const RecentEntryView& entry) {
        // Recorded before the decision to stop, so the entry that ends the visit is among the
        // titles.
        titles.emplace_back(entry.title);
        // With stop_after 2 the first entry answers true (1 < 2) and the second false (2 < 2). A
        // further call would still add its title, and the comparison with the expected titles
        // would fail.
        return c.stop_after == 0 || titles.size() < c.stop_after;
    };
    if (c.unwanted_app.empty()) {
        logs.visit_in(dir.path(), visit);
    } else {
        logs.visit_in(
            dir.path(), [&](const RecentEntryView& entry) { return entry.app != c.unwanted_app; },
            visit);
    }
    return titles;
}

// Writes the logs of each case, visits them twice through one RecentLogs and, where the case
// allows it, checks the expected titles against the reference reading too.
TEST(Walk, MergesFiltersAndStopsAsEachCaseSays) {
    for (const Case& c : cases()) {
        // The expectations do not end the loop when they fail, so the name tells which case a
        // failure belongs to.
        SCOPED_TRACE(c.name);
        // A fresh directory for each case, so that no log of an earlier case is read along with
        // this one's.
        TempDir dir;
        for (const auto& [file, bytes] : c.logs) {
            dir.write("recent/" + file, bytes);
        }
        // Made anew for each case but shared by the two visits below, so the second starts from
        // the state the first left and nothing carries over between cases.
        RecentLogs logs{testing::kSuiteApps};
        EXPECT_EQ(visited(logs, dir, c), c.titles);
        // Again over the same logs, from what the first answer kept.
        EXPECT_EQ(visited(logs, dir, c), c.titles) << "answering again";
        // The reference knows neither a filter nor an early stop, so only full, unfiltered cases
        // can be compared. For a case that stops after 2 of 3 entries it would list all three.
        if (c.stop_after == 0 && c.unwanted_app.empty()) {
            std::vector<std::string> reference;
            for (const RecentEntry& entry : testing::reference_read_in(dir.path())) {
                reference.push_back(entry.title);
            }
            // Compares the reference with the handwritten titles rather than with the visit, so a
            // mistake in the case itself shows up separately from one in the walk.
            EXPECT_EQ(reference, c.titles) << "the reference reading disagrees with the case";
        }
    }
}

}  // namespace
}  // namespace fenra::recent
