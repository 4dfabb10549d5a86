/*
 * Tests forget_in, which hides a document by appending a line with its path and a time to
 * hub.jsonl, leaving the app's own log as it was. Each test builds a state root in a temporary
 * folder, calls forget_in with a fixed time, and then checks the log's exact bytes, what read_in
 * still lists, or the error text.
 */
#include <base/testing/unprivileged.h>
#include <fenra/recent/recent.h>
#include <gtest/gtest.h>

#include "suite_apps.h"
#include "temp_dir.h"

namespace fenra::recent {
namespace {

namespace fs = std::filesystem;
using testing::entry_line;
using testing::read_file;
using testing::TempDir;

// 2024-05-06T07:08:09.999999999Z: the fraction must be dropped, not rounded up.
constexpr rfc3339::Instant kNow{1'714'979'289, 999'999'999};

// The fixture only names the state root and does not create it, so tests can check whether
// forget_in made it.
class ForgetTest : public ::testing::Test {
  protected:
    [[nodiscard]] fs::path root() const { return dir / "state"; }
    [[nodiscard]] fs::path hub_log() const { return root() / "recent/hub.jsonl"; }

    TempDir dir;
};

TEST_F(ForgetTest, AppendsOneCanonicalLineCreatingTheFolders) {
    const fs::path real = dir.write("docs/r\xc3\xa9port.fnlu", "");
    fs::create_directory_symlink(dir / "docs", dir / "link");

    // The link and the "./" are resolved, so the line holds the real path. The next path does not
    // exist and is written as given, with its quotes escaped.
    ASSERT_TRUE(forget_in(root(), (dir / "link/./r\xc3\xa9port.fnlu").string(), kNow));
    ASSERT_TRUE(forget_in(root(), "/no/such/\"file\".md", kNow));
    EXPECT_EQ(read_file(hub_log()),
              "{\"path\":\"" + real.string() +
                  "\",\"forget\":\"2024-05-06T07:08:09Z\"}\n"
                  "{\"path\":\"/no/such/\\\"file\\\".md\",\"forget\":\"2024-05-06T07:08:09Z\"}\n");
}

TEST_F(ForgetTest, HidesTheDocumentUntilItIsOpenedAgain) {
    const fs::path doc = dir.write("docs/a.md", "");
    dir.write("state/recent/yelt.jsonl",
              entry_line("yelt", doc.string(), "a", "2024-05-06T07:00:00Z"));
    ASSERT_TRUE(forget_in(root(), doc.string(), kNow));
    EXPECT_TRUE(read_in(root(), testing::kSuiteApps).empty());
    dir.append("state/recent/yelt.jsonl",
               entry_line("yelt", doc.string(), "a", "2024-05-06T07:08:10Z"));
    // One second after the forget time is enough to bring the document back, and its two openings
    // still make one entry.
    EXPECT_EQ(read_in(root(), testing::kSuiteApps).size(), 1U);
}

TEST_F(ForgetTest, StartsOnANewLineAfterATornOne) {
    // The torn text has no line feed, so forget_in must add one first or its own line would be
    // lost in the damage.
    dir.write("state/recent/hub.jsonl", R"({"path":"/x","for)");
    ASSERT_TRUE(forget_in(root(), "/y", kNow));
    EXPECT_EQ(read_file(hub_log()),
              "{\"path\":\"/x\",\"for\n{\"path\":\"/y\",\"forget\":\"2024-05-06T07:08:09Z\"}\n");
}

TEST_F(ForgetTest, FailsWithASentenceAndWritesNothing) {
    EXPECT_EQ(forget_in(std::nullopt, "/x", kNow).error(),
              "FenraOffice has no state directory for recent files");

    // A clock past year 9999 formats to a time that does not read back.
    EXPECT_EQ(forget_in(root(), "/x", {253'402'300'800, 0}).error(),
              "FenraOffice refused an invalid forget time");
    // The time is checked before any folder is created.
    EXPECT_FALSE(fs::exists(root()));

    dir.write("plain-file", "");
    EXPECT_EQ(forget_in(dir / "plain-file", "/x", kNow).error(), "Not a directory (os error 20)");

    // This makes hub.jsonl itself a folder, so opening it for writing fails.
    fs::create_directories(hub_log());
    EXPECT_EQ(forget_in(root(), "/x", kNow).error(), "Is a directory (os error 21)");
}

TEST_F(ForgetTest, ReportsAFolderItMayNotWrite) {
    fs::create_directories(root() / "recent");
    // Open to everyone but writable by no one.
    const auto read_and_enter = fs::perms::owner_read | fs::perms::owner_exec |
                                fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec;
    // The folders stay readable and enterable, so the refusal comes from the write and not from
    // reaching the log.
    fs::permissions(dir.path(), read_and_enter);
    fs::permissions(root(), read_and_enter);
    fs::permissions(root() / "recent", read_and_enter);
    const auto answer = base::testing::run_unprivileged([&] {
        const auto forgotten = forget_in(root(), "/x", kNow);
        return forgotten ? std::string("(succeeded)") : forgotten.error();
    });
    // The outer result tells whether the child ran; the text inside it is what forget_in answered.
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(*answer, "Permission denied (os error 13)");
    EXPECT_FALSE(fs::exists(hub_log()));
}

}  // namespace
}  // namespace fenra::recent
