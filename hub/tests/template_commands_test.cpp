/*
 * Checks the listing of document templates and the command that starts a new document from one,
 * using real folders and small recording scripts in place of the apps. A fixture lays out
 * templates, scripts and a records folder under one temporary root. The tests pass those paths in,
 * then compare the returned rows or path with what is on disk. Launches are observed through the
 * argument lists the scripts leave in the records folder, so a test that expects a launch polls
 * for them before comparing.
 */
#include <fenra/recent/key.h>
#include <fenra/templates/listing.h>
#include <gtest/gtest.h>
#include <hub/catalogue.h>
#include <hub/launch.h>
#include <hub/template_commands.h>

#include <algorithm>

#include "scratch.h"

using namespace fenra::hub;
using namespace fenra::hub::scratch;

namespace {

using Runs = std::vector<std::vector<std::string>>;

// A Templates folder, a Documents folder that is not there yet, and recording stand-ins for
// FenraKaddo and FenraLumo; FenraRivo is not installed.
class TemplateCommands : public ::testing::Test {
  protected:
    [[nodiscard]] fs::path bin() const { return root_.path() / "bin"; }
    [[nodiscard]] fs::path records() const { return root_.path() / "records"; }
    [[nodiscard]] fs::path vorlagen() const { return root_.path() / "Vorlagen"; }
    [[nodiscard]] fs::path documents() const { return root_.path() / "Dokumente"; }
    [[nodiscard]] std::vector<fs::path> places() const { return {bin()}; }
    [[nodiscard]] fenra::templates::UserFolders folders() const {
        return {.templates = vorlagen().string(), .documents = documents().string()};
    }

    // Documents is deliberately left uncreated, so a test can tell from its existence whether
    // anything was made. Vorlagen is not created here either: the setup relies on write_file to
    // make it.
    void SetUp() override {
        fs::create_directories(bin());
        fs::create_directories(records());
        // Leaving rivo out gives Deck.frsl an app that cannot be found in places().
        for (const char* slug : {"kaddo", "lumo"}) {
            write_recording_program(bin() / ("fenra" + std::string(slug)), records());
        }
        write_file(vorlagen() / "Invoice.fnka", "invoice template", kNotExecutable);
        write_file(vorlagen() / "Deck.frsl", "slides template", kNotExecutable);
        // The literal is split because a hex escape takes every hex digit after it: "\xe9ef" would
        // be read as one escape, since e and f are digits too.
        write_file(vorlagen() /
                       "Br\xe9"
                       "ef.fnlu",
                   "a Latin-1 name", kNotExecutable);
    }

    // The key is built from the path with its raw bytes, so a template with a repaired display
    // name is still identified by its real file name.
    [[nodiscard]] std::string id_of(std::string_view slug, const std::string& name) const {
        return fenra::recent::recent_key(slug, (vorlagen() / name).string());
    }

    TempDir root_;
};

TEST_F(TemplateCommands, ListsEachTemplateWithItsAppAndAPathAsText) {
    const auto rows = list_templates(folders());
    ASSERT_TRUE(rows.has_value()) << rows.error();
    const std::string folder = vorlagen().string();
    EXPECT_EQ(*rows, nlohmann::ordered_json::parse(R"([
        {"id": ")" +
                                                   id_of("lumo",
                                                         "Br\xe9"
                                                         "ef.fnlu") +
                                                   R"(", "name": "Br\ufffdef.fnlu",
         "app": "lumo", "path": ")" + folder + R"(/Br\ufffdef.fnlu"},
        {"id": ")" + id_of("rivo", "Deck.frsl") + R"(", "name": "Deck.frsl", "app": "rivo",
         "path": ")" + folder + R"(/Deck.frsl"},
        {"id": ")" + id_of("kaddo", "Invoice.fnka") +
                                                   R"(", "name": "Invoice.fnka",
         "app": "kaddo", "path": ")" + folder + R"(/Invoice.fnka"}
    ])"));
    // The rows serialise: nothing in them is ill-formed UTF-8.
    EXPECT_NO_THROW((void)rows->dump());
}

TEST_F(TemplateCommands, NoTemplatesFolderListsNothing) {
    const auto rows = list_templates({.templates = std::nullopt, .documents = documents()});
    ASSERT_TRUE(rows.has_value()) << rows.error();
    // An unset folder is a success with an empty array, which is not equal to a JSON null.
    EXPECT_EQ(*rows, nlohmann::ordered_json::array());
}

TEST_F(TemplateCommands, UsingATemplateCopiesItThenOpensTheCopyInItsApp) {
    const auto first = new_from_template(folders(), id_of("kaddo", "Invoice.fnka"), places());
    ASSERT_TRUE(first.has_value()) << first.error();
    EXPECT_EQ(*first, (documents() / "Invoice.fnka").string());
    // Using the same template again must not overwrite the first copy; the number goes before the
    // extension.
    const auto second = new_from_template(folders(), id_of("kaddo", "Invoice.fnka"), places());
    ASSERT_TRUE(second.has_value()) << second.error();
    EXPECT_EQ(*second, (documents() / "Invoice (2).fnka").string());

    // The scripts run as separate processes and may finish after the call returns. A run counts
    // only once its file has been renamed to .argv, so a half-written list is never read.
    eventually([&] { return recorded_runs(records()).size() >= 2; });
    Runs runs = recorded_runs(records());
    // Record files are named by process id and read in directory order, so the runs arrive in no
    // fixed order.
    std::ranges::sort(runs);
    const std::string kaddo = (bin() / "fenrakaddo").string();
    // Sorted: "Invoice (2).fnka" comes before "Invoice.fnka".
    EXPECT_EQ(runs, (Runs{{kaddo, *second}, {kaddo, *first}}));
    EXPECT_EQ(read_file(*second), "invoice template");
    EXPECT_EQ(read_file(vorlagen() / "Invoice.fnka"), "invoice template");
}

TEST_F(TemplateCommands, ANameThatIsNotUtf8IsCopiedUnderItsRepairedName) {
    const auto made = new_from_template(folders(),
                                        id_of("lumo",
                                              "Br\xe9"
                                              "ef.fnlu"),
                                        places());
    ASSERT_TRUE(made.has_value()) << made.error();
    EXPECT_EQ(*made, (documents() / "Br\uFFFDef.fnlu").string());
    EXPECT_EQ(read_file(*made), "a Latin-1 name");
    eventually([&] { return !recorded_runs(records()).empty(); });
    EXPECT_EQ(recorded_runs(records()), (Runs{{(bin() / "fenralumo").string(), *made}}));
}

TEST_F(TemplateCommands, MakesNothingItCannotOpen) {
    const struct {
        const char* label;
        std::string id;
        std::string error;
    } cases[] = {
        {"an app that is not installed", id_of("rivo", "Deck.frsl"),
         not_installed_text(*catalogue_app("rivo"))},
        {"an id that names no template", "r0000000000000000",
         std::string(fenra::templates::kNoSuchTemplate)},
        {"an empty id", "", std::string(fenra::templates::kNoSuchTemplate)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Equality with std::unexpected holds only if the call failed and its message matches
        // exactly.
        EXPECT_EQ(new_from_template(folders(), c.id, places()), std::unexpected(c.error));
    }
    // Checked once after all the cases, which share the same folders: even the known template
    // without an app must be refused before Documents is created.
    EXPECT_FALSE(fs::exists(documents()));
    EXPECT_TRUE(recorded_runs(records()).empty());
}

}  // namespace
