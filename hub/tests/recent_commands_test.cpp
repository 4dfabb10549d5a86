#include <fenra/recent/key.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <hub/context.h>
#include <hub/recent_commands.h>

#include <algorithm>
#include <fstream>

#include "scratch.h"

using namespace fenra::hub;
using namespace fenra::hub::scratch;
using fenra::recent::recent_key;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

constexpr const char* kNotAvailable = "That recent document is no longer available";

// A state directory (XDG_STATE_HOME points at it for the test), a bin directory holding
// the installed apps as recording programs, and a folder of documents.
class RecentCommands : public ::testing::Test {
  protected:
    [[nodiscard]] fs::path bin() const { return root_.path() / "bin"; }
    [[nodiscard]] fs::path docs() const { return root_.path() / "docs"; }
    [[nodiscard]] fs::path records() const { return root_.path() / "records"; }
    [[nodiscard]] fs::path recent_dir() const { return root_.path() / "state/fenraoffice/recent"; }
    [[nodiscard]] std::vector<fs::path> places() const { return {bin()}; }

    void SetUp() override {
        fs::create_directories(bin());
        fs::create_directories(docs());
        fs::create_directories(records());
        fs::create_directories(recent_dir());
    }

    void install(const std::string& slug) const {
        write_recording_program(bin() / ("fenra" + slug), records());
    }

    // A document file (a folder for oppi) and the line its app logs for it; its path, which a
    // document meant to stay unlisted does not need.
    // NOLINTNEXTLINE(modernize-use-nodiscard)
    fs::path add_document(const std::string& app, const std::string& name, const std::string& title,
                          const std::string& opened) const {
        const fs::path path = docs() / name;
        if (app == "oppi") {
            fs::create_directories(path);
        } else {
            write_file(path, "fixture", kNotExecutable);
        }
        log(app, path.string(), title, opened);
        return path;
    }

    void log(const std::string& app, const std::string& path, const std::string& title,
             const std::string& opened) const {
        const nlohmann::json line = {
            {"app", app}, {"path", path}, {"title", title}, {"opened", opened}};
        std::ofstream(recent_dir() / (app + ".jsonl"), std::ios::app) << line.dump() << '\n';
    }

    [[nodiscard]] std::vector<std::string> listed_ids() const {
        std::vector<std::string> ids;
        for (const auto& row : recent_documents(places())) {
            ids.push_back(row["id"].get<std::string>());
        }
        return ids;
    }

    [[nodiscard]] std::vector<fenra::recent::Candidate> candidates() const {
        return fenra::recent::recent_candidates(recent_catalogue(places()));
    }

    TempDir root_;
    EnvOverride state_home_{"XDG_STATE_HOME", (root_.path() / "state").c_str()};
};

TEST_F(RecentCommands, ListsRowsAsThePageReceivesThem) {
    install("lumo");
    install("yelt");
    install("gavro");
    const fs::path report = add_document("lumo", "report.fnlu", "Quarterly report",
                                         "2024-03-05T10:20:30.123456789+02:00");
    const fs::path notes = add_document("yelt", "notes.md", " \t ", "2024-03-06T09:00:00Z");
    const fs::path scan = add_document("gavro", "scan.pdf", "Old scan", "1969-07-20T20:17:40Z");
    // Not listed: its app is not installed; its file is gone; the app does not open it.
    add_document("kaddo", "sheet.fnka", "Sheet", "2024-03-07T00:00:00Z");
    log("lumo", (docs() / "missing.fnlu").string(), "Missing", "2024-03-07T00:00:00Z");
    add_document("yelt", "notes.txt", "Text", "2024-03-07T00:00:00Z");

    const std::string expected =
        R"([{"id":")" + recent_key("yelt", notes.string()) +
        R"(","title":"notes.md","name":"notes.md","app":"yelt","openedMs":1709715600000,"folder":"docs"},)" +
        R"({"id":")" + recent_key("lumo", report.string()) +
        R"(","title":"Quarterly report","name":"report.fnlu","app":"lumo","openedMs":1709626830123,"folder":"docs"},)" +
        R"({"id":")" + recent_key("gavro", scan.string()) +
        R"(","title":"Old scan","name":"scan.pdf","app":"gavro","openedMs":0,"folder":"docs"}])";
    EXPECT_EQ(recent_documents(places()).dump(), expected);
}

TEST_F(RecentCommands, ListFollowsInstallsAndNewLinesWithoutRestarting) {
    const fs::path sheet = add_document("kaddo", "sheet.fnka", "Sheet", "2024-03-05T10:00:00Z");
    EXPECT_EQ(recent_documents(places()), nlohmann::ordered_json::array());
    install("kaddo");
    EXPECT_THAT(listed_ids(), ElementsAre(recent_key("kaddo", sheet.string())));
    const fs::path later = add_document("kaddo", "later.xlsx", "Later", "2024-03-05T11:00:00Z");
    EXPECT_THAT(listed_ids(), ElementsAre(recent_key("kaddo", later.string()),
                                          recent_key("kaddo", sheet.string())));
    fs::remove(bin() / "fenrakaddo");
    EXPECT_THAT(listed_ids(), IsEmpty());
}

TEST_F(RecentCommands, LaunchStartsTheAppWithThePathAsItsOneArgument) {
    install("lumo");
    install("oppi");
    const fs::path odd =
        add_document("lumo", "Q3 \"final\"; $(touch x) & 'more'.DOCX", "", "2024-03-05T10:00:00Z");
    const fs::path library = add_document("oppi", "refs.fnop", "Refs", "2024-03-04T10:00:00Z");
    ASSERT_TRUE(launch_recent(recent_key("lumo", odd.string()), places()).has_value());
    ASSERT_TRUE(launch_recent(recent_key("oppi", library.string()), places()).has_value());

    std::vector<std::vector<std::string>> runs;
    ASSERT_TRUE(eventually([&] {
        runs = recorded_runs(records());
        return runs.size() == 2;
    }));
    std::ranges::sort(runs);
    EXPECT_THAT(runs, ElementsAre(ElementsAre((bin() / "fenralumo").string(), odd.string()),
                                  ElementsAre((bin() / "fenraoppi").string(), library.string())));
}

// Between listing and launching the document or the app may change; the launch checks
// again and says what happened, and nothing is started.
TEST_F(RecentCommands, LaunchFailuresAreTheSentencesToShow) {
    install("lumo");
    install("oppi");
    const fs::path gone = add_document("lumo", "gone.fnlu", "Gone", "2024-03-05T10:00:00Z");
    const fs::path retyped = add_document("oppi", "refs.fnop", "Refs", "2024-03-05T09:00:00Z");
    const fs::path kept = add_document("lumo", "kept.fnlu", "Kept", "2024-03-05T08:00:00Z");
    const auto listed = candidates();
    ASSERT_EQ(listed.size(), 3U);

    fs::remove(gone);
    fs::remove(retyped);
    write_file(retyped, "a plain file with a folder's name", kNotExecutable);
    fs::remove(bin() / "fenralumo");

    const std::string not_installed = "FenraLumo is not installed. Install it from " +
                                      deployment().account_host + " to open it from here.";
    const struct {
        std::string id;
        std::string message;
    } cases[] = {
        {"r0000000000000000", kNotAvailable},
        {"", kNotAvailable},
        {recent_key("lumo", (docs() / "never-logged.fnlu").string()), kNotAvailable},
        {recent_key("lumo", gone.string()), "That document has moved or been deleted"},
        {recent_key("oppi", retyped.string()),
         "That document no longer has the expected file type"},
        {recent_key("lumo", kept.string()), not_installed},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(message_of(launch_recent(listed, c.id, places())), c.message) << c.id;
    }
    // Listed afresh, none of them is there any more.
    for (const auto& c : cases) {
        EXPECT_EQ(message_of(launch_recent(c.id, places())), kNotAvailable) << c.id;
    }
    EXPECT_THAT(recorded_runs(records()), IsEmpty());
}

TEST_F(RecentCommands, ForgetHidesTheRowEvenWhenLoggedThroughALink) {
    install("yelt");
    const fs::path real = add_document("yelt", "real.md", "Real", "2024-03-05T10:00:00Z");
    fs::create_directory_symlink(docs(), root_.path() / "link");
    const std::string linked = (root_.path() / "link" / "linked.md").string();
    write_file(docs() / "linked.md", "fixture", kNotExecutable);
    log("yelt", linked, "Linked", "2024-03-05T11:00:00Z");
    const std::string linked_id = recent_key("yelt", linked);
    ASSERT_THAT(listed_ids(), ElementsAre(linked_id, recent_key("yelt", real.string())));

    ASSERT_EQ(message_of(forget_recent(linked_id, places())), "(succeeded)");
    EXPECT_THAT(listed_ids(), ElementsAre(recent_key("yelt", real.string())));
    const std::string forgotten = read_file(recent_dir() / "hub.jsonl");
    ASSERT_FALSE(forgotten.empty());
    EXPECT_EQ(forgotten.back(), '\n');
    const auto line = nlohmann::json::parse(forgotten);
    EXPECT_EQ(line["path"], fs::canonical(docs() / "linked.md").string());
    EXPECT_THAT(line["forget"].get<std::string>(),
                ::testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z"));

    EXPECT_EQ(message_of(forget_recent(linked_id, places())), kNotAvailable);
    EXPECT_EQ(message_of(launch_recent(linked_id, places())), kNotAvailable);
    EXPECT_EQ(read_file(recent_dir() / "hub.jsonl"), forgotten);
}

TEST_F(RecentCommands, ForgetReportsTheSystemsRefusal) {
    install("gavro");
    const fs::path scan = add_document("gavro", "scan.pdf", "Scan", "2024-03-05T10:00:00Z");
    fs::create_directory(recent_dir() / "hub.jsonl");
    EXPECT_EQ(message_of(forget_recent(recent_key("gavro", scan.string()), places())),
              "Is a directory (os error 21)");
    EXPECT_THAT(listed_ids(), ElementsAre(recent_key("gavro", scan.string())));
}

TEST_F(RecentCommands, PathOfAListedRowOrTheStaleIdMessage) {
    install("lumo");
    const fs::path odd =
        add_document("lumo", "Q3 plan, \"final\" ü.fnlu", "Plan", "2024-03-05T10:00:00Z");
    const fs::path unlisted = docs() / "never-logged.fnlu";
    write_file(unlisted, "fixture", kNotExecutable);
    EXPECT_EQ(recent_path(recent_key("lumo", odd.string()), places()), odd.string());
    for (const std::string& id :
         {recent_key("lumo", unlisted.string()), std::string("r0000000000000000"), std::string()}) {
        EXPECT_EQ(recent_path(id, places()), std::unexpected(std::string(kNotAvailable))) << id;
    }
    // A document that went away is no longer listed, so it has no path to copy.
    fs::remove(odd);
    EXPECT_EQ(recent_path(recent_key("lumo", odd.string()), places()),
              std::unexpected(std::string(kNotAvailable)));
}

TEST_F(RecentCommands, EveryRowCommandFindsTheRowsOnlyTheDesktopLists) {
    install("yelt");
    install("kaddo");
    const fs::path notes = add_document("yelt", "notes.md", "Notes", "2024-03-05T10:00:00Z");
    const fs::path sheet = docs() / "sheet.xlsx";
    write_file(sheet, "fixture", kNotExecutable);
    const std::vector<fenra::recent::DesktopEntry> desktop = {{sheet.string(), 1'800'000'000'000},
                                                              {notes.string(), 1'800'000'001'000}};
    const std::string sheet_id = recent_key("kaddo", sheet.string());
    const std::string notes_id = recent_key("yelt", notes.string());

    const auto rows = recent_documents(places(), desktop);
    ASSERT_EQ(rows.size(), 2U);
    EXPECT_EQ(rows[0]["id"], sheet_id);
    EXPECT_EQ(rows[0]["source"], "desktop");
    EXPECT_EQ(rows[1]["id"], notes_id);
    EXPECT_FALSE(rows[1].contains("source"));

    EXPECT_EQ(recent_path(sheet_id, places(), desktop), sheet.string());
    EXPECT_EQ(recent_path(sheet_id, places()), std::unexpected(std::string(kNotAvailable)));
    const auto launched = launch_recent(sheet_id, places(), desktop);
    ASSERT_TRUE(launched.has_value());
    EXPECT_TRUE(launched->from_desktop);
    ASSERT_TRUE(eventually([&] { return recorded_runs(records()).size() == 1; }));
    EXPECT_THAT(recorded_runs(records())[0],
                ElementsAre((bin() / "fenrakaddo").string(), sheet.string()));

    // A row only the desktop lists is forgotten by the desktop alone: no forget line.
    ASSERT_EQ(message_of(forget_recent(sheet_id, places(), desktop)), "(succeeded)");
    EXPECT_FALSE(fs::exists(recent_dir() / "hub.jsonl"));
    ASSERT_EQ(message_of(forget_recent(notes_id, places(), desktop)), "(succeeded)");
    EXPECT_TRUE(fs::exists(recent_dir() / "hub.jsonl"));
}

TEST_F(RecentCommands, NoStateDirectoryListsNothing) {
    install("lumo");
    const fs::path report = add_document("lumo", "report.fnlu", "Report", "2024-03-05T10:00:00Z");
    const EnvOverride no_state("XDG_STATE_HOME", nullptr);
    const EnvOverride no_home("HOME", nullptr);
    EXPECT_EQ(recent_documents(places()), nlohmann::ordered_json::array());
    EXPECT_EQ(message_of(forget_recent(recent_key("lumo", report.string()), places())),
              kNotAvailable);
}

}  // namespace
