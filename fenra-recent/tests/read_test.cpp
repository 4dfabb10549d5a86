/*
 * Writes logs into a temp folder and checks the entries that reading them yields: which line wins
 * for a path, in what order entries come, what a forget line hides, and how damaged input is
 * passed over. Tests built on entries() compare three readings of the same tree, even where they
 * look only at titles. Logs grow by appending and the cache lives through the whole test, so
 * logging more and reading again also checks that the cache keeps up. The last tests cover
 * splitting a file into lines and making paths canonical.
 */
#include <base/testing/unprivileged.h>
#include <fenra/recent/recent.h>
#include <fenra/recent/recent_logs.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <random>

#include "reference_read.h"
#include "suite_apps.h"
#include "temp_dir.h"

namespace fenra::recent {
namespace {

namespace fs = std::filesystem;
using testing::entry_line;
using testing::forget_text;
using testing::read_file;
using testing::TempDir;

// A state root in a temp folder. `entries()` reads it afresh, through a RecentLogs that lives
// as long as the test, and with the plain reference reading, and insists all three agree.
class ReadTest : public ::testing::Test {
  protected:
    // Adds to the named log rather than replacing it, so a second call grows a file that the cache
    // may already have read.
    void log(std::string_view name, std::string_view bytes) {
        dir.append("recent/" + std::string(name), bytes);
    }

    // A disagreement is recorded but does not stop the test; the caller gets the fresh reading
    // either way.
    std::vector<RecentEntry> entries() {
        auto fresh = read_in(dir.path(), testing::kSuiteApps);
        EXPECT_EQ(fresh, testing::reference_read_in(dir.path()));
        EXPECT_EQ(cached.read_in(dir.path()), fresh) << "the cache disagrees with a fresh read";
        return fresh;
    }

    // Goes through entries(), so the comparison of the three readings runs here too.
    std::vector<std::string> titles() {
        std::vector<std::string> result;
        for (const auto& entry : entries()) {
            result.push_back(entry.title);
        }
        return result;
    }

    TempDir dir;
    // GoogleTest builds a new fixture for each test, so nothing remembered here reaches another
    // test.
    RecentLogs cached{testing::kSuiteApps};
};

using Titles = std::vector<std::string>;

TEST_F(ReadTest, NothingToReadGivesNothing) {
    EXPECT_TRUE(entries().empty());
    // Reading must not create the folder it looks for.
    EXPECT_FALSE(fs::exists(dir / "recent"));
}

TEST_F(ReadTest, LaterInstantWinsAcrossLogs) {
    log("kaddo.jsonl", entry_line("kaddo", "/d/a", "kaddo, older", "2024-01-01T10:00:00Z"));
    // Newer by one nanosecond, which is enough to win: fractions count in full. Both lines name
    // the same path, so one entry remains.
    log("lumo.jsonl", entry_line("lumo", "/d/a", "lumo, newer", "2024-01-01T10:00:00.000000001Z"));
    const auto all = entries();
    ASSERT_EQ(all.size(), 1U);
    EXPECT_EQ(all[0],
              (RecentEntry{"lumo", "/d/a", "lumo, newer", "2024-01-01T10:00:00.000000001Z"}));
}

TEST_F(ReadTest, OnEqualInstantsTheLineReadLaterWins) {
    // Equal instants written with different offsets; kaddo's log is read after lumo's.
    log("lumo.jsonl", entry_line("lumo", "/d/a", "lumo", "2024-01-01T12:00:00+02:00"));
    // The lumo line's 12:00 at +02:00 is 10:00 UTC, the same instant as this one.
    log("kaddo.jsonl", entry_line("kaddo", "/d/a", "kaddo", "2024-01-01T10:00:00.000Z"));
    // The tie rule holds within one log as well: 05:00 at -05:00 is 10:00 UTC, so "second"
    // replaces "first". "older" is read last of all but is a second earlier and loses.
    log("gavro.jsonl", entry_line("gavro", "/d/b", "first", "2024-01-01T10:00:00Z") +
                           entry_line("gavro", "/d/b", "second", "2024-01-01T05:00:00-05:00") +
                           entry_line("gavro", "/d/b", "older", "2024-01-01T09:59:59Z"));
    // The two paths are tied too: the one read later comes first.
    EXPECT_EQ(titles(), (Titles{"second", "kaddo"}));
}

TEST_F(ReadTest, NewestFirstAcrossTheEpoch) {
    // Logged out of order, with one time half a second before the epoch, so neither file order nor
    // a comparison that ignores the sign of the seconds gives the expected list.
    log("yelt.jsonl", entry_line("yelt", "/d/1969", "1969", "1969-12-31T23:59:59.5Z") +
                          entry_line("yelt", "/d/2024", "2024", "2024-01-01T00:00:00Z") +
                          entry_line("yelt", "/d/1970", "1970", "1970-01-01T00:00:00Z"));
    EXPECT_EQ(titles(), (Titles{"2024", "1970", "1969"}));
}

TEST_F(ReadTest, SkipsLinesThatAreNotEntriesOfTheirLog) {
    // The app named in a line must be the one whose log it is in. Hour 25 gets past the line
    // parser, which takes any text as a time, so the reader has to drop that line itself.
    log("lumo.jsonl", entry_line("kaddo", "/d/wrong-app", "wrong app", "2024-01-01T00:00:00Z") +
                          entry_line("lumo", "/d/bad-time", "bad time", "2024-01-01T25:00:00Z") +
                          entry_line("lumo", "-x.fnlu", "relative", "2024-01-01T00:00:00Z") +
                          entry_line("lumo", "d/y.fnlu", "relative", "2024-01-01T00:00:00Z") +
                          "\n" + "{\"app\":\"lumo\"}\n" +
                          entry_line("lumo", "/d/ok", "ok", "2024-01-01T00:00:00Z"));
    // hollo keeps no log, and the hub's own log holds forget lines only.
    log("hollo.jsonl", entry_line("hollo", "/d/hollo", "hollo", "2024-01-01T00:00:00Z"));
    log("hub.jsonl", entry_line("hub", "/d/hub", "hub", "2024-01-01T00:00:00Z"));
    // On a case-sensitive file system this is a separate file from lumo.jsonl, and it is not read.
    log("LUMO.jsonl", entry_line("lumo", "/d/upper", "upper", "2024-01-01T00:00:00Z"));
    EXPECT_EQ(titles(), (Titles{"ok"}));
}

TEST_F(ReadTest, ReadsCrLfAndAMissingFinalLineFeed) {
    std::string last = entry_line("rivo", "/d/last", "last", "2024-01-01T00:00:02Z");
    // Takes off the line feed, so the file ends in the middle of its last line.
    last.pop_back();
    log("rivo.jsonl",
        "\r\n" + entry_line("rivo", "/d/crlf", "crlf", "2024-01-01T00:00:01Z") + "\r\n" + last);
    EXPECT_EQ(titles(), (Titles{"last", "crlf"}));
}

// One forget time tried against an entry opened at 10:00:00Z, with whether that entry should then
// be gone.
struct ForgetCase {
    const char* name;
    std::string_view forget;
    bool hidden;
};

TEST_F(ReadTest, ForgetHidesEntriesOpenedAtOrBeforeIt) {
    // Instants are compared, not text: 11:00 at +01:00 is 10:00 UTC and hides the entry. A forget
    // time that cannot be parsed hides nothing.
    const ForgetCase cases[] = {
        {"a second before", "2024-01-01T09:59:59Z", false},
        {"at the same instant", "2024-01-01T10:00:00Z", true},
        {"the same instant in another offset", "2024-01-01T11:00:00+01:00", true},
        {"a second after", "2024-01-01T10:00:01Z", true},
        {"unparsable", "yesterday", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own root. In a shared one the forget lines would pile up, and one that
        // hides the entry would decide the cases after it. As entries() reads only the fixture's
        // folder, the two readings are called directly.
        TempDir root;
        root.write("recent/oppi.jsonl", entry_line("oppi", "/d/x", "x", "2024-01-01T10:00:00Z"));
        root.write("recent/hub.jsonl", forget_text("/d/x", c.forget));
        EXPECT_EQ(read_in(root.path(), testing::kSuiteApps).empty(), c.hidden);
        EXPECT_EQ(testing::reference_read_in(root.path()).empty(), c.hidden);
    }
}

TEST_F(ReadTest, AnOpeningInsideTheForgetSecondStaysVisible) {
    // The hub writes whole seconds, so an opening later in that second outlives the forget.
    log("zandu.jsonl", entry_line("zandu", "/d/x", "x", "2024-01-01T10:00:00.25Z"));
    log("hub.jsonl", forget_text("/d/x", "2024-01-01T10:00:00Z"));
    EXPECT_EQ(titles(), (Titles{"x"}));
}

TEST_F(ReadTest, TheLatestForgetCountsAndAReopeningShowsTheEntryAgain) {
    log("lumo.jsonl", entry_line("lumo", "/d/x", "first", "2024-01-01T10:00:00Z"));
    // The later forget stands first in the file. If the last line won instead, 09:00 would count
    // and the opening at 10:00 would show.
    log("hub.jsonl",
        forget_text("/d/x", "2024-01-01T11:00:00Z") + forget_text("/d/x", "2024-01-01T09:00:00Z"));
    EXPECT_TRUE(entries().empty());
    // Appended after the cache has read this log, so the cache must notice the growth to agree
    // with the fresh reading.
    log("lumo.jsonl", entry_line("lumo", "/d/x", "reopened", "2024-01-01T12:00:00Z"));
    EXPECT_EQ(titles(), (Titles{"reopened"}));
}

TEST_F(ReadTest, ForgetMatchesTheLoggedOrTheCanonicalPath) {
    const fs::path real = dir.write("docs/report.fnlu", "");
    fs::create_directory_symlink(dir / "docs", dir / "link");
    const std::string through_link = (dir / "link/report.fnlu").string();
    const std::string dotted = (dir / "docs/./report.fnlu").string();
    log("lumo.jsonl", entry_line("lumo", through_link, "link", "2024-01-01T10:00:00Z") +
                          entry_line("lumo", dotted, "dotted", "2024-01-01T10:00:00Z") +
                          entry_line("lumo", "/nowhere/gone.fnlu", "gone", "2024-01-01T10:00:00Z") +
                          entry_line("lumo", "/nowhere/kept.fnlu", "kept", "2024-01-01T10:00:00Z"));
    // The first two entries reach the same file by different spellings, yet both are listed:
    // entries are merged by the path as logged, not by the canonical one.
    EXPECT_EQ(titles().size(), 4U);
    // Forget lines name the canonical path; an entry logged through a link or with "." in it
    // still leaves. A missing file can only be named as logged.
    log("hub.jsonl", forget_text(real.string(), "2024-01-01T10:00:00Z") +
                         forget_text("/nowhere/gone.fnlu", "2024-01-01T10:00:00Z"));
    EXPECT_EQ(titles(), (Titles{"kept"}));
}

TEST_F(ReadTest, StateRootFollowsTheEnvironment) {
    using Env = std::map<std::string, std::string>;
    // An empty XDG_STATE_HOME still counts as set and gives a relative root; only an unset one
    // falls back to HOME. With neither there is no root.
    const std::pair<Env, std::optional<fs::path>> cases[] = {
        {{{"XDG_STATE_HOME", "/state"}, {"HOME", "/home/u"}}, fs::path("/state/fenraoffice")},
        {{{"XDG_STATE_HOME", ""}, {"HOME", "/home/u"}}, fs::path("fenraoffice")},
        {{{"HOME", "/home/u"}}, fs::path("/home/u/.local/state/fenraoffice")},
        {{}, std::nullopt},
    };
    for (const auto& [env, expected] : cases) {
        // The lookup is passed in, so the real environment stays untouched. It must keep unset
        // (nullopt) apart from set but empty.
        const auto root = state_root([&](std::string_view name) -> std::optional<std::string> {
            const auto found = env.find(std::string(name));
            return found != env.end() ? std::optional(found->second) : std::nullopt;
        });
        EXPECT_EQ(root, expected);
    }
}

TEST_F(ReadTest, AnEmptyStateHomeMeansTheWorkingDirectory) {
    dir.write("fenraoffice/recent/lumo.jsonl",
              entry_line("lumo", "/d/x", "x", "2024-01-01T00:00:00Z"));
    const auto root = state_root([](std::string_view name) -> std::optional<std::string> {
        return name == "XDG_STATE_HOME" ? std::optional<std::string>("") : std::nullopt;
    });
    ASSERT_EQ(root, fs::path("fenraoffice"));
    // The working directory belongs to the whole process. It is changed only around the read and
    // put back before the assertions, since a failing ASSERT leaves the test at once.
    const fs::path previous = fs::current_path();
    fs::current_path(dir.path());
    const auto found = read_in(*root, testing::kSuiteApps);
    fs::current_path(previous);
    ASSERT_EQ(found.size(), 1U);
    EXPECT_EQ(found[0].title, "x");
}

// Everything in the tree with its size and modification time.
std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> snapshot(
    const fs::path& root) {
    // Folders and pipes get size 0, but their times still count: a folder's modification time
    // changes when something is added to it or removed.
    std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> seen;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        std::error_code ignored;
        seen[item.path().string()] = {item.is_regular_file(ignored) ? item.file_size(ignored) : 0,
                                      item.last_write_time(ignored)};
    }
    return seen;
}

TEST_F(ReadTest, BadInputSpoilsOnlyItself) {
    const std::string good = entry_line("lumo", "/d/good", "good", "2024-01-01T00:00:00Z");
    std::string torn = entry_line("lumo", "/d/torn", "torn", "2024-01-01T00:00:09Z");
    // Half of a valid line, as an interrupted write would leave it.
    torn.resize(torn.size() / 2);
    const std::string big_title(1 << 20, 'b');
    // The fixed seed gives the same bytes each run. They may include line feeds, so the garbage
    // can amount to several bad lines.
    std::mt19937 random(7);
    std::string garbage(4096, '\0');
    for (char& c : garbage) {
        c = static_cast<char>(random());
    }
    // The torn line appears twice, once ended by a line feed and once as the unfinished end of the
    // file. A million opening braces could exhaust the stack of a parser that recurses without a
    // limit. The entry with the title of the same size is valid and has to survive: length alone
    // is no fault.
    log("lumo.jsonl",
        torn + "\n" + "\x80\xff not text\n" +
            "{\"app\":\"lumo\",\"path\":\"/d/latin1-\xe9\",\"title\":\"x\",\"opened\":"
            "\"2024-01-01T00:00:00Z\"}\n" +
            garbage + "\n" + std::string(1 << 20, '{') + "\n" +
            entry_line("lumo", "/d/big", big_title, "2024-01-01T00:00:01Z") + good + torn);
    fs::create_directories(dir / "recent/kaddo.jsonl");  // a folder where a log should be
    ASSERT_EQ(::mkfifo((dir / "recent/rivo.jsonl").c_str(), 0600), 0);  // would block a reader
    // The explicit length keeps the NUL bytes, at which a plain literal would end.
    log("hub.jsonl", std::string("\0\0\0\n", 4) + garbage);

    // Taken after the last write, so a difference found later can only come from the reading.
    const auto before = snapshot(dir.path());
    const auto all = entries();
    // The big entry comes first because it was opened one second after the good one.
    ASSERT_EQ(all.size(), 2U);
    EXPECT_EQ(all[0].title, big_title);
    EXPECT_EQ(all[1].title, "good");
    EXPECT_EQ(snapshot(dir.path()), before) << "reading wrote something";
}

TEST_F(ReadTest, AnUnreadableLogIsLeftOut) {
    log("lumo.jsonl", entry_line("lumo", "/d/hidden", "hidden", "2024-01-01T00:00:00Z"));
    log("yelt.jsonl", entry_line("yelt", "/d/shown", "shown", "2024-01-01T00:00:00Z"));
    EXPECT_EQ(entries().size(), 2U);  // the cache has read both
    // Others may pass through the temp folder but not list it, so another user can still reach the
    // logs by name.
    fs::permissions(dir.path(),
                    fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::permissions(dir / "recent/lumo.jsonl", fs::perms::none);
    // Fresh, by the reference reading and through the cache, as a user the bits stop.
    const auto seen = base::testing::run_unprivileged([&] {
        // Joins the titles into one string, so that all three readings come back from
        // run_unprivileged as a single value.
        const auto titles_of = [](const std::vector<RecentEntry>& all) {
            std::string joined;
            for (const auto& entry : all) {
                joined += entry.title + ";";
            }
            return joined;
        };
        return titles_of(read_in(dir.path(), testing::kSuiteApps)) + " | " +
               titles_of(testing::reference_read_in(dir.path())) + " | " +
               titles_of(cached.read_in(dir.path()));
    });
    ASSERT_TRUE(seen.has_value()) << seen.error();
    // The cache read the hidden entry earlier, but must drop it once the log can no longer be
    // read.
    EXPECT_EQ(*seen, "shown; | shown; | shown;");
}

TEST(Lines, SplitsAtLineFeeds) {
    // A line feed ends a line rather than separating two, so "a\n" is one line. One carriage
    // return is dropped before a line feed or at the end of the file: "a\r\r\n" keeps its first,
    // and one inside a line stays. Bytes that are not UTF-8 pass through unchanged.
    const std::pair<std::string_view, std::vector<std::string>> cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\n", {"a"}},
        {"a\nb", {"a", "b"}},
        {"\n\n", {"", ""}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\r\r\n", {"a\r"}},
        {"a\rb\n", {"a\rb"}},
        {"tail\r", {"tail"}},
        {"\xff\xfe\n\xc3\xa9", {"\xff\xfe", "\xc3\xa9"}},
    };
    for (const auto& [bytes, expected] : cases) {
        TempDir dir;
        EXPECT_EQ(lines(dir.write("f", bytes)), expected) << bytes;
    }
}

TEST(Lines, KeepsLinesLongerThanOneReadBlock) {
    TempDir dir;
    // The short lines on both sides show that splitting picks up correctly before and after the
    // long one.
    const std::string long_line(3'000'000, 'x');
    EXPECT_EQ(lines(dir.write("f", "a\n" + long_line + "\nb")),
              (std::vector<std::string>{"a", long_line, "b"}));
}

TEST(Lines, GivesNothingForWhatIsNotAReadableFile) {
    TempDir dir;
    fs::create_directory(dir / "folder");
    // Failure to read is not reported: the result is the same as for an empty file.
    EXPECT_TRUE(lines(dir / "missing").empty());
    EXPECT_TRUE(lines(dir / "folder").empty());
}

TEST(CanonicalString, ResolvesLinksAndKeepsWhatCannotBeResolved) {
    TempDir dir;
    // Comparing with this path works only if the temp folder's own path contains no links.
    const fs::path real = dir.write("docs/a.md", "");
    fs::create_directory_symlink(dir / "docs", dir / "link");
    EXPECT_EQ(canonical_string(dir / "link/../docs/./a.md"), real.string());
    EXPECT_EQ(canonical_string(dir / "link/a.md"), real.string());
    // What cannot be resolved comes back exactly as given, with its "." still in it.
    EXPECT_EQ(canonical_string("/no/such/./file"), "/no/such/./file");

    const fs::path previous = fs::current_path();
    // The checks up to the restore are EXPECTs, so a failure there does not leave later tests in
    // this folder.
    fs::current_path(dir / "docs");
    EXPECT_EQ(canonical_string("a.md"), real.string());
    fs::current_path(previous);
}

TEST(CanonicalString, ReplacesBytesThatAreNotUtf8) {
    TempDir dir;
    dir.write("caf\xe9.pdf", "");
    // Byte e9 opens a three-byte sequence that the dot does not continue, so it becomes one
    // U+FFFD, the bytes ef bf bd. The result no longer spells the file's name on disk.
    EXPECT_EQ(canonical_string(dir / "caf\xe9.pdf"), (dir / "caf\xef\xbf\xbd.pdf").string());
    // Neither ff nor fe can occur in UTF-8, so each gets its own replacement, and this happens for
    // missing files too.
    EXPECT_EQ(canonical_string("/missing/\xff\xfe"), "/missing/\xef\xbf\xbd\xef\xbf\xbd");
}

}  // namespace
}  // namespace fenra::recent
