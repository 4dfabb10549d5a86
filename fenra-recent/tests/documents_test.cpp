/*
 * Tests how logged openings become the rows of the recent documents list, which paths count as
 * documents of which app, and what happens when a row is launched or forgotten. The first tests
 * call the path functions on tables of paths. The DocumentsTest cases write entry lines into
 * per-app logs under a temporary state root, read them with recent_candidates and turn the
 * candidates into rows with recent_documents. Ids tie the steps together: launch_target and
 * forget_recent_in look up in the candidates the same id that a row carries and recent_key
 * computes.
 */
#include <base/testing/dead_share.h>
#include <fenra/recent/documents.h>
#include <fenra/recent/documents_json.h>
#include <fenra/recent/key.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <set>

#include "suite_apps.h"
#include "temp_dir.h"

namespace fenra::recent {
namespace {

namespace fs = std::filesystem;
using testing::entry_line;
using testing::TempDir;

// None of these paths is created, so for these apps the answer rests on the name alone. Letter
// case is ignored, and a trailing slash or "/." is dropped first, while a final ".." is refused.
// Only the last extension counts, which is why a.b.fnlu passes and report.fnlu.bak fails.
TEST(MatchesDocument, FollowsEachAppsFileTypes) {
    const std::tuple<std::string_view, std::string_view, bool> cases[] = {
        {"lumo", "/d/report.fnlu", true},
        {"lumo", "/d/REPORT.DOCX", true},
        {"lumo", "/d/report.DocX", true},
        {"lumo", "/d/a.b.fnlu", true},
        {"lumo", "/d/report.fnlu/", true},
        {"lumo", "/d/report.fnlu/.", true},
        {"lumo", "/d/report.xlsx", false},
        {"lumo", "/d/.fnlu", false},  // a dot that starts the name is no extension
        {"lumo", "/d/fnlu", false},
        {"lumo", "/d/report.", false},
        {"lumo", "/d/report.fnlu/..", false},
        {"lumo", "/d/report.fnlu.bak", false},
        {"kaddo", "sheet.fnka", true},
        {"kaddo", "sheet.xlsx", true},
        {"rivo", "deck.frsl", true},
        {"rivo", "deck.fnri", true},
        {"zandu", "a.db", true},
        {"zandu", "a.fnza", true},
        {"zandu", "a.gpkg", true},
        {"zandu", "a.sqlite", true},
        {"zandu", "a.SQLITE3", true},
        {"yelt", "n.md", true},
        {"yelt", "n.markdown", true},
        {"gavro", "p.pdf", true},
        {"gavro", "p.p\xff", false},
        {"hollo", "p.pdf", false},
        {"nobody", "p.pdf", false},
        {"", "p.pdf", false},
    };
    for (const auto& [slug, path, expected] : cases) {
        EXPECT_EQ(matches_document(testing::kSuiteApps, slug, path), expected)
            << slug << " " << path;
    }
}

// For oppi the extension is not enough: the path must also lead to a folder. A symbolic link is
// followed, so link.fnop passes because its target is one. A plain file, a missing path and a
// folder without the extension each fail.
TEST(MatchesDocument, ReferencesMustBeFolders) {
    TempDir dir;
    fs::create_directory(dir / "lib.fnop");
    dir.write("file.fnop", "");
    fs::create_directory_symlink(dir / "lib.fnop", dir / "link.fnop");
    EXPECT_TRUE(matches_document(testing::kSuiteApps, "oppi", (dir / "lib.fnop").string()));
    EXPECT_TRUE(matches_document(testing::kSuiteApps, "oppi", (dir / "link.fnop").string()));
    EXPECT_FALSE(matches_document(testing::kSuiteApps, "oppi", (dir / "file.fnop").string()));
    EXPECT_FALSE(matches_document(testing::kSuiteApps, "oppi", (dir / "missing.fnop").string()));
    EXPECT_FALSE(matches_document(testing::kSuiteApps, "oppi", dir.path().string()));
}

// A trailing slash or "/." is dropped before the last component is taken. Where that leaves no
// name, as for "/" or "a/..", the path itself comes back. A byte that is not valid UTF-8 becomes
// U+FFFD, the bytes EF BF BD.
TEST(DocumentName, IsTheFinalComponentOrTheWholePath) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"/home/u/report.fnlu", "report.fnlu"},
        {"/x/lib.fnop/", "lib.fnop"},
        {"a/.", "a"},
        {"notes.md", "notes.md"},
        {"/", "/"},
        {"a/..", "a/.."},
        {"", ""},
        {"/d/caf\xe9.md", "caf\xef\xbf\xbd.md"},
    };
    for (const auto& [path, name] : cases) {
        EXPECT_EQ(document_name(path), name) << path;
    }
}

// A trailing slash belongs to the document, so /x/lib.fnop// lies in x. A document directly under
// the root and a bare file name both give "/".
TEST(DocumentFolder, IsTheNameOfTheFolderTheDocumentLiesIn) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"/home/u/report.fnlu", "u"},
        {"/x/lib.fnop/", "x"},
        {"/x/lib.fnop//", "x"},
        {"/report.fnlu", "/"},
        {"/", "/"},
        {"notes.md", "/"},
        {"/d/caf\xe9/plan.md", "caf\xef\xbf\xbd"},
    };
    for (const auto& [path, folder] : cases) {
        EXPECT_EQ(document_folder(path), folder) << path;
    }
}

// A state root whose documents exist, and a catalogue the test can change.
class DocumentsTest : public ::testing::Test {
  protected:
    // Creates a real, empty file, because a path found missing is filtered out of the list. Rows
    // for these files show "docs" as their folder.
    std::string doc(std::string_view name) {
        return dir.write("docs/" + std::string(name), "").string();
    }

    void log(std::string_view app, std::string_view path, std::string_view title,
             std::string_view opened) {
        dir.append("state/recent/" + std::string(app) + ".jsonl",
                   entry_line(app, path, title, opened));
    }

    // Each call goes through the same logs object, so a second call also tests a reader that has
    // met these files before. Tests change files, logs or the catalogue between calls and expect
    // the new state here.
    std::vector<Candidate> list() { return recent_candidates(logs, dir / "state", catalogue); }

    std::vector<std::string> names() {
        std::vector<std::string> result;
        for (const auto& row : recent_documents(list())) {
            result.push_back(row.name);
        }
        return result;
    }

    // Declared first, so it is destroyed last and the temporary folder outlives the fixture's
    // other members.
    TempDir dir;
    RecentLogs logs{testing::kSuiteApps};
    // The catalogue's apps; a test forgets one by taking it out.
    std::vector<AppFiles> known{testing::kSuiteApps.begin(), testing::kSuiteApps.end()};
    std::set<std::string, std::less<>> installed{"lumo", "kaddo", "rivo",  "zandu",
                                                 "oppi", "yelt",  "hollo", "gavro"};
    int installed_questions = 0;
    // Members are initialised in the order they are declared, so this must stay below known. The
    // callback reads installed when it is called, so a test can insert or erase a slug without
    // touching the catalogue.
    AppCatalogue catalogue{
        known,
        [this](std::string_view slug) {
            ++installed_questions;
            return installed.contains(slug);
        },
    };

    void unknown(std::string_view slug) {
        std::erase_if(known, [&](const AppFiles& app) { return app.slug == slug; });
        // The catalogue was set from known before the erase, so it has to be set again to take the
        // shorter list.
        catalogue.apps = known;
    }
};

using Names = std::vector<std::string>;

TEST_F(DocumentsTest, KeepsTheThirtyNewestThatPassTheFilter) {
    // The documents are opened one second apart, so of 0 to 34 the thirty newest are 34 down to 5.
    for (int i = 0; i < 35; ++i) {
        const std::string name = "doc" + std::to_string(i) + ".fnlu";
        log("lumo", doc(name), name,
            "2024-01-01T00:00:" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "Z");
    }
    auto rows = list();
    ASSERT_EQ(rows.size(), 30U);
    EXPECT_EQ(rows.front().title, "doc34.fnlu");
    EXPECT_EQ(rows.back().title, "doc5.fnlu");
    // One question serves all 35 lines, as they belong to one app.
    EXPECT_EQ(installed_questions, 1);

    // Rows that fail the filter make room for older ones.
    fs::remove(dir / "docs/doc34.fnlu");
    // Two of the thirty rows now fail, one missing and one with a foreign extension. The list
    // refills to 32 down to 3; a cap applied before the filter would leave 28 rows.
    fs::rename(dir / "docs/doc33.fnlu", dir / "docs/doc33.txt");
    rows = list();
    ASSERT_EQ(rows.size(), 30U);
    EXPECT_EQ(rows.front().title, "doc32.fnlu");
    EXPECT_EQ(rows.back().title, "doc3.fnlu");
}

TEST_F(DocumentsTest, ListsAnAppOnlyWhileItIsKnownAndInstalled) {
    log("gavro", doc("p.pdf"), "p", "2024-01-01T00:00:00Z");
    log("yelt", doc("n.md"), "n", "2024-01-01T00:00:01Z");
    installed.erase("gavro");
    EXPECT_EQ(names(), (Names{"n.md"}));
    // Nothing new is logged here: the old line counts again as soon as its app is back.
    installed.insert("gavro");
    EXPECT_EQ(names(), (Names{"n.md", "p.pdf"}));
    unknown("yelt");
    EXPECT_EQ(names(), (Names{"p.pdf"}));
}

TEST_F(DocumentsTest, RowsCarryIdNameTitleAppAndMilliseconds) {
    const std::string blank = doc("blank.md");
    const std::string spaced = doc("spaced.md");
    const std::string old = doc("old.md");
    log("yelt", blank, " \\t\u00a0",  // JSON text: space, tab, no-break space
        "2024-03-01T10:00:00.123456+02:00");
    log("yelt", spaced, "  Spaced  ", "2024-03-01T07:00:00Z");
    log("yelt", old, "", "1969-07-20T20:17:40Z");
    const auto rows = recent_documents(list());
    ASSERT_EQ(rows.size(), 3U);
    // Without its +02:00 offset the opening is at 08:00:00.123456 UTC, second 1709280000, and the
    // last 456 microseconds are cut. The title holds only white space, the no-break space
    // included, so the file name takes its place.
    EXPECT_EQ(rows[0], (RecentDocument{recent_key("yelt", blank), "blank.md", "blank.md", "yelt",
                                       1'709'280'000'123, false, false, "docs"}));
    // A title with visible text keeps its outer spaces.
    EXPECT_EQ(rows[1].title, "  Spaced  ");
    EXPECT_EQ(rows[2].title, "old.md");
    // A time before 1970 gives 0, as the field holds no negative value.
    EXPECT_EQ(rows[2].opened_ms, 0U);

    // ordered_json keeps members in the order they were added, so the whole text can be compared.
    // Flags that are false do not appear in it.
    nlohmann::ordered_json json = rows[0];
    EXPECT_EQ(json.dump(), "{\"id\":\"" + rows[0].id +
                               "\",\"title\":\"blank.md\",\"name\":\"blank.md\",\"app\":\"yelt\","
                               "\"openedMs\":1709280000123,\"folder\":\"docs\"}");
}

TEST_F(DocumentsTest, ADocumentOnAShareThatDoesNotAnswerStaysAsAnUnavailableRow) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "mounting a FUSE file system needs root";
    }
    const fs::path share = dir / "share";
    fs::create_directories(share);
    auto mounted = base::testing::DeadShare::mount(share);
    ASSERT_TRUE(mounted) << mounted.error();
    log("yelt", doc("local.md"), "Local", "2024-03-01T07:00:00Z");
    log("yelt", (share / "plan.md").string(), "Plan", "2024-03-02T07:00:00Z");
    // Whether it is a folder cannot be asked: an app's type is known by the name alone.
    log("oppi", (share / "refs.fnop").string(), "Refs", "2024-03-03T07:00:00Z");
    // The name alone rules this one out, so a silent share does not let every path through.
    log("yelt", (share / "notes.txt").string(), "Not a document", "2024-03-04T07:00:00Z");

    const auto rows = recent_documents(list());
    std::vector<std::pair<std::string, bool>> seen;
    seen.reserve(rows.size());
    for (const auto& row : rows) {
        seen.emplace_back(row.title, row.unavailable);
    }
    // Unavailable rows keep their place by time and are not moved behind the others.
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, bool>>{
                        {"Refs", true}, {"Plan", true}, {"Local", false}}));
    ASSERT_EQ(rows.size(), 3U);
    EXPECT_TRUE(nlohmann::ordered_json(rows[1]).dump().ends_with(R"("unavailable":true})"));
    EXPECT_FALSE(nlohmann::ordered_json(rows[2]).contains("unavailable"));
    // Such a row is listed but cannot be launched, and the error says why.
    EXPECT_EQ(launch_target(list(), rows[1].id, catalogue).error(), kNotAnswering);
    mounted->release();
}

TEST_F(DocumentsTest, ThePathLoggedByTwoAppsBelongsToTheNewerLine) {
    const std::string shared = doc("shared.docx");
    log("lumo", shared, "by lumo", "2024-01-01T00:00:02Z");
    log("kaddo", shared, "by kaddo", "2024-01-01T00:00:01Z");
    auto rows = recent_documents(list());
    ASSERT_EQ(rows.size(), 1U);
    EXPECT_EQ(rows[0].app, "lumo");
    EXPECT_EQ(rows[0].id, recent_key("lumo", shared));

    // kaddo opens it later, but cannot open .docx files: the row goes.
    log("kaddo", shared, "by kaddo", "2024-01-01T00:00:03Z");
    // The newest line for a path is chosen before the filter runs. Were it the other way round,
    // lumo's older line would bring the row back.
    EXPECT_TRUE(list().empty());
}

TEST_F(DocumentsTest, IdsStayTheSameAcrossCallsAndReaders) {
    log("rivo", doc("a.frsl"), "a", "2024-01-01T00:00:00Z");
    log("rivo", doc("b.frsl"), "b", "2024-01-01T00:00:01Z");
    const auto first = recent_documents(list());
    log("lumo", doc("c.fnlu"), "c", "2024-01-01T00:00:02Z");
    const auto second = recent_documents(list());
    // A reader with no earlier calls behind it must give the same rows as the one used twice.
    RecentLogs other{testing::kSuiteApps};
    const auto third = recent_documents(recent_candidates(other, dir / "state", catalogue));
    ASSERT_EQ(first.size(), 2U);
    ASSERT_EQ(second.size(), 3U);
    // The new document takes the first place and moves the others down by one, so ids cannot
    // depend on position.
    EXPECT_EQ(second[1].id, first[0].id);
    EXPECT_EQ(second[2].id, first[1].id);
    EXPECT_EQ(third, second);
    EXPECT_TRUE(recent_entry(list(), first[1].id));
}

TEST_F(DocumentsTest, SharedCandidatesFilterWithoutACap) {
    std::vector<RecentEntry> entries;
    entries.reserve(40);
    for (int i = 0; i < 40; ++i) {
        entries.push_back({"gavro", doc(std::to_string(i) + ".pdf"), "t", "2024-01-01T00:00:00Z"});
    }
    // This file exists and has a type gavro opens, so only its unreadable time can exclude it. The
    // next entry has a good time but no file. That leaves 40 of 42, more than the thirty
    // recent_candidates would keep.
    entries.push_back({"gavro", doc("bad-time.pdf"), "t", "yesterday"});
    entries.push_back({"gavro", "/missing/x.pdf", "t", "2024-01-01T00:00:00Z"});
    EXPECT_EQ(shared_candidates(entries, catalogue).size(), 40U);
}

TEST_F(DocumentsTest, LaunchTargetChecksTheDocumentAgain) {
    const std::string lib = (dir / "docs/lib.fnop").string();
    fs::create_directories(lib);
    const std::string pdf = doc("p.pdf");
    log("oppi", lib, "lib", "2024-01-01T00:00:00Z");
    log("gavro", pdf, "p", "2024-01-01T00:00:01Z");
    // The candidates are read once and then grow stale on purpose: each later check changes the
    // disk or the catalogue, and launch_target must notice although rows stays the same.
    const auto rows = list();
    ASSERT_EQ(rows.size(), 2U);
    const std::string pdf_id = recent_key("gavro", pdf);
    const std::string lib_id = recent_key("oppi", lib);

    EXPECT_EQ(launch_target(rows, pdf_id, catalogue), rows[0]);
    EXPECT_EQ(launch_target(rows, "r0000000000000000", catalogue).error(),
              "That recent document is no longer available");
    // remove succeeds because the folder is empty. The path still exists afterwards, so the answer
    // concerns the type and not a missing document.
    fs::remove(lib);
    dir.write("docs/lib.fnop", "");  // a file where the folder was
    EXPECT_EQ(launch_target(rows, lib_id, catalogue).error(),
              "That document no longer has the expected file type");
    unknown("gavro");
    EXPECT_EQ(launch_target(rows, pdf_id, catalogue).error(),
              "FenraOffice does not recognise that document type");
    // gavro is still unknown at this point, so the changed answer shows that a missing file is
    // reported ahead of an unknown app.
    fs::remove(pdf);
    EXPECT_EQ(launch_target(rows, pdf_id, catalogue).error(),
              "That document has moved or been deleted");
}

TEST_F(DocumentsTest, ForgetRecentRemovesTheRow) {
    const std::string md = doc("n.md");
    log("yelt", md, "n", "2024-01-01T00:00:00Z");
    log("yelt", doc("m.md"), "m", "2024-01-01T00:00:01Z");
    const auto rows = list();
    // This lies in 2027, after both openings, so the forget line outweighs the one for n.md.
    const rfc3339::Instant now{1'800'000'000, 0};
    ASSERT_TRUE(forget_recent_in(dir / "state", rows, recent_key("yelt", md), now));
    EXPECT_EQ(names(), (Names{"m.md"}));
    EXPECT_EQ(forget_recent_in(dir / "state", rows, "rffffffffffffffff", now).error(),
              "That recent document is no longer available");
    // rows was read before the forget and still holds this id, so only the absent state root can
    // cause the error.
    EXPECT_EQ(forget_recent_in(std::nullopt, rows, recent_key("yelt", md), now).error(),
              "FenraOffice has no state directory for recent files");
}

}  // namespace
}  // namespace fenra::recent
