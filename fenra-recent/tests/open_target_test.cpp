/*
 * Checks which app a path opens in and the exact sentence given when it is refused. The tables go
 * through outcome, which turns either result into one string, so both kinds of case can share a
 * table. The files, folders and links are really created, because the answer depends on what the
 * path is on disk as well as on its extension.
 */
#include <fenra/recent/open_target.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "suite_apps.h"
#include "temp_dir.h"

namespace fenra::recent {
namespace {

namespace fs = std::filesystem;
using testing::kSuiteApps;
using testing::TempDir;

constexpr std::string_view kNoAppForFile = "No installed app opens this file.";

// The app a path opens in, or the sentence it is refused with.
std::string outcome(std::string_view path) {
    // The prefix "app " keeps a slug from being mistaken for a refusal sentence.
    const auto app = app_to_open(kSuiteApps, path);
    return app ? "app " + std::string((*app)->slug) : app.error();
}

// Letter case in the extension does not matter, as Report.DOCX shows, and .md alone counts as a
// name without an extension.
TEST(AppToOpen, EachFileOpensInTheAppOfItsType) {
    TempDir dir;
    // For .fnop the folder is the document; a regular file with that ending is refused below.
    fs::create_directory(dir / "refs.fnop");
    fs::create_directory(dir / "looks like.pdf");
    fs::create_symlink(dir / "refs.fnop", dir / "link to refs.fnop");
    const std::pair<std::string, std::string> cases[] = {
        {"report.fnlu", "app lumo"},
        {"Report.DOCX", "app lumo"},
        {"sheet.fnka", "app kaddo"},
        {"sheet.xlsx", "app kaddo"},
        {"deck.frsl", "app rivo"},
        {"deck.fnri", "app rivo"},
        {"a.db", "app zandu"},
        {"a.fnza", "app zandu"},
        {"a.gpkg", "app zandu"},
        {"a.sqlite", "app zandu"},
        {"a.sqlite3", "app zandu"},
        {"notes.md", "app yelt"},
        {"notes.markdown", "app yelt"},
        {"paper.pdf", "app gavro"},
        {"my notes \xc3\xa9t\xc3\xa9 \xe2\x9c\x93.md", "app yelt"},  // spaces and non-ASCII
        {"notes.txt", std::string(kNoAppForFile)},
        {"no-extension", std::string(kNoAppForFile)},
        {".md", std::string(kNoAppForFile)},
        // A references file that is not a folder, and folders no app opens.
        {"file.fnop", std::string(kNoAppForFile)},
    };
    for (const auto& [name, expected] : cases) {
        // Empty files are enough, since the choice rests on name and kind, not on content.
        dir.write(name, "");
        EXPECT_EQ(outcome((dir / name).string()), expected) << name;
    }
    EXPECT_EQ(outcome((dir / "refs.fnop").string()), "app oppi");
    EXPECT_EQ(outcome((dir / "link to refs.fnop").string()), "app oppi");
    EXPECT_EQ(outcome((dir / "looks like.pdf").string()), "No installed app opens this folder.");
    EXPECT_EQ(outcome(dir.path().string()), "No installed app opens this folder.");
}

TEST(AppToOpen, BadPathsAreRefusedBeforeAnyTypeIsLookedAt) {
    TempDir dir;
    const std::string fifo = (dir / "pipe.md").string();
    // Opening a pipe for reading waits for a writer, so a check that simply opened the path could
    // hang here.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string real = dir.write("real.md", "").string();
    // The length 5 keeps the NUL in the string; cut off there, the path would name real.md, which
    // exists. The name with byte e9 is never created, so its sentence also shows that UTF-8 is
    // checked before existence.
    const std::pair<std::string, std::string_view> cases[] = {
        {"", "No file was named."},
        {"notes.md", "That path is not a full path."},
        {"./notes.md", "That path is not a full path."},
        {"~/notes.md", "That path is not a full path."},
        {real + std::string("\0.pdf", 5), "That path is not valid."},
        {(dir / "caf\xe9.md").string(), "That file name is not valid UTF-8."},
        {(dir / "missing.md").string(), "That document has moved or been deleted"},
        {(dir / "missing/inner.md").string(), "That document has moved or been deleted"},
        {fifo, "That is not an ordinary file."},
        {"/dev/null", "That is not an ordinary file."},
    };
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(outcome(path), expected) << path;
    }
    // A dangling link names nothing.
    fs::create_symlink(dir / "gone.md", dir / "dangling.md");
    EXPECT_EQ(outcome((dir / "dangling.md").string()), "That document has moved or been deleted");
}

TEST(AppToOpen, OnlyTheGivenAppsAreAsked) {
    TempDir dir;
    const std::string pdf = dir.write("paper.pdf", "").string();
    // The test relies on the order of kSuiteApps: its first seven must leave out the app for PDF
    // files.
    EXPECT_EQ(app_to_open(std::span(kSuiteApps).first(7), pdf).error(), kNoAppForFile);
}

}  // namespace
}  // namespace fenra::recent
