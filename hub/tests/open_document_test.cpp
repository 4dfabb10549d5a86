#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <hub/choose_document_command.h>
#include <hub/context.h>
#include <hub/drop_to_open.h>
#include <hub/open_document_command.h>
#include <sys/stat.h>

#include <algorithm>

#include "scratch.h"

using namespace fenra::hub;
using namespace fenra::hub::scratch;
using ::testing::UnorderedElementsAreArray;

namespace {

using Runs = std::vector<std::vector<std::string>>;

// Recording stand-ins for the installed apps in bin/, and a folder of documents.
class OpenDocument : public ::testing::Test {
  protected:
    [[nodiscard]] fs::path bin() const { return root_.path() / "bin"; }
    [[nodiscard]] fs::path docs() const { return root_.path() / "docs"; }
    [[nodiscard]] fs::path records() const { return root_.path() / "records"; }
    [[nodiscard]] std::vector<fs::path> places() const { return {bin()}; }

    void SetUp() override {
        fs::create_directories(bin());
        fs::create_directories(docs());
        fs::create_directories(records());
        for (const char* slug : {"lumo", "kaddo", "rivo", "zandu", "oppi", "yelt", "gavro"}) {
            write_recording_program(bin() / ("fenra" + std::string(slug)), records());
        }
    }

    [[nodiscard]] std::string document(const std::string& name) const {
        return write_file(docs() / name, "fixture", kNotExecutable), (docs() / name).string();
    }

    // Waits for `count` runs in all, then gives them.
    [[nodiscard]] Runs runs(std::size_t count) const {
        eventually([&] { return recorded_runs(records()).size() >= count; });
        return recorded_runs(records());
    }

    [[nodiscard]] std::vector<std::string> run_of(const std::string& slug,
                                                  const std::string& path) const {
        return {(bin() / ("fenra" + slug)).string(), path};
    }

    TempDir root_;
};

TEST_F(OpenDocument, EachFileStartsTheAppOfItsTypeWithThePathAsItsOneArgument) {
    const std::pair<std::string, std::string> files[] = {
        {"report.fnlu", "lumo"},
        {"Sheet.XLSX", "kaddo"},
        {"deck.frsl", "rivo"},
        {"places.gpkg", "zandu"},
        {"notes.md", "yelt"},
        {"paper.pdf", "gavro"},
        // Spaces, quotes and non-ASCII letters reach the app untouched.
        {"Q3 report \"final\" \xc3\xa9t\xc3\xa9 \xe2\x9c\x93.docx", "lumo"},
    };
    Runs expected;
    for (const auto& [name, slug] : files) {
        const std::string path = document(name);
        EXPECT_EQ(message_of(open_document(path, places())), "(succeeded)") << name;
        expected.push_back(run_of(slug, path));
    }
    const fs::path references = docs() / "refs.fnop";
    fs::create_directory(references);
    EXPECT_EQ(message_of(open_document(references.string(), places())), "(succeeded)");
    expected.push_back(run_of("oppi", references.string()));
    EXPECT_THAT(runs(expected.size()), UnorderedElementsAreArray(expected));
}

TEST_F(OpenDocument, FilesThatCannotBeOpenedSayWhyAndStartNothing) {
    const std::string fifo = (docs() / "pipe.md").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::remove(bin() / "fenrakaddo");
    const std::pair<std::string, std::string> cases[] = {
        {document("notes.txt"), "No installed app opens this file."},
        {(docs() / "missing.pdf").string(), "That document has moved or been deleted"},
        {docs().string(), "No installed app opens this folder."},
        {fifo, "That is not an ordinary file."},
        {"/dev/null", "That is not an ordinary file."},
        {"notes.md", "That path is not a full path."},
        {"", "No file was named."},
        {document("ok.md") + std::string("\0.pdf", 5), "That path is not valid."},
        {(docs() / "caf\xe9.md").string(), "That file name is not valid UTF-8."},
        {document("sheet.fnka"), "FenraKaddo is not installed. Install it from " +
                                     deployment().account_host + " to open it from here."},
    };
    for (const auto& [path, message] : cases) {
        EXPECT_EQ(message_of(open_document(path, places())), message) << path;
    }
    // A last run that does start shows that nothing before it did.
    const std::string last = document("last.pdf");
    ASSERT_TRUE(open_document(last, places()));
    EXPECT_THAT(runs(1), UnorderedElementsAreArray({run_of("gavro", last)}));
}

// A drop as a file manager sends it: a text/uri-list.
TEST_F(OpenDocument, ADropOpensItsLocalFilesAndSaysOnceWhatDidNot) {
    const std::string notes = document("my notes.md");
    const std::string paper = document("paper.pdf");
    const std::string text = document("plain.txt");
    const std::string notes_uri = "file://" + docs().string() + "/my%20notes.md";
    const std::string paper_uri = "file://localhost" + paper;
    struct Case {
        std::string list;
        DropOutcome outcome;
    };
    const Case cases[] = {
        {notes_uri + "\r\n" + paper_uri + "\r\n", {2, std::nullopt}},
        {"https://example.com/a.pdf\r\n", {0, "Only files on this computer can be opened."}},
        {"file://" + text + "\r\n", {0, "No installed app opens this file."}},
        {"# comment\r\nfile://server" + paper + "\r\n" + notes_uri + "\r\n",
         {1, "Only files on this computer can be opened."}},
        {"not a uri\r\nfile://" + text + "\r\n" + paper_uri + "\r\n",
         {1, "2 dropped items could not be opened."}},
        {"# only a comment\r\n", {0, "Nothing that was dropped can be opened."}},
    };
    std::size_t started = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(open_dropped(c.list, places()), c.outcome) << c.list;
        started += c.outcome.opened;
    }
    EXPECT_THAT(runs(started),
                UnorderedElementsAreArray({run_of("yelt", notes), run_of("gavro", paper),
                                           run_of("yelt", notes), run_of("gavro", paper)}));
    EXPECT_EQ(to_json(cases[0].outcome).dump(), R"({"opened":2,"message":null})");
    EXPECT_EQ(to_json(cases[1].outcome).dump(),
              R"({"opened":0,"message":"Only files on this computer can be opened."})");
}

TEST(AnyCasePattern, MatchesTheExtensionInAnyCase) {
    EXPECT_EQ(any_case_pattern("pdf"), "*.[pP][dD][fF]");
    EXPECT_EQ(any_case_pattern("sqlite3"), "*.[sS][qQ][lL][iI][tT][eE]3");
    EXPECT_EQ(any_case_pattern("MD"), "*.[mM][dD]");
}

}  // namespace
