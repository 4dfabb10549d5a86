/*
 * Exercises settings from finding the path through reading, writing, setting broken files aside
 * and cleaning up, mostly in a fresh temporary directory. Some tests go through an App with a
 * made-up environment, and others give a path straight to the functions ending in _at. Many
 * compare exact bytes, error texts and directory listings, so the file format, the messages and
 * the names of side files are part of what is fixed here. The lock file appears in listings after
 * a write because it is left in place.
 */
#include <base/testing/files.h>
#include <base/testing/temp_dir.h>
#include <fenra/settings/settings.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace fenra::settings {
namespace {

namespace fs = std::filesystem;
using base::testing::mode_of;
using base::testing::read_file;
using base::testing::TempDir;
using base::testing::write_file;
using nlohmann::json;

// The map is moved into the returned function, which therefore owns its values and can be kept in
// an App after the argument is gone. A missing name answers nullopt, whereas a name mapped to ""
// answers an empty string.
os::EnvLookup env_of(std::map<std::string, std::string> values) {
    return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
        const auto found = values.find(std::string(name));
        return found == values.end() ? std::nullopt : std::optional(found->second);
    };
}

// Every writer's lock, beside the file; it stays.
const std::string kLockFile = "settings.json.lock";

// Directory iteration has no fixed order, so the names are sorted to let tests compare whole lists
// and use indexes.
std::vector<std::string> names_in(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    std::ranges::sort(names);
    return names;
}

TEST(SettingsPath, FollowsXdgConfigHomeThenHomeAndCreatesTheDirectory) {
    TempDir temp;
    const std::string xdg = (temp / "xdg").string();
    const std::string home = (temp / "home").string();
    struct Case {
        std::map<std::string, std::string> env;
        fs::path expected_dir;
    };
    // Neither base directory exists at the start, so the first two cases need several levels
    // created. The last two resolve to the directory the second one made and show that an existing
    // directory is accepted.
    const Case cases[] = {
        {{{"XDG_CONFIG_HOME", xdg}, {"HOME", home}}, temp / "xdg" / "com.example.app"},
        // A relative XDG_CONFIG_HOME is ignored.
        {{{"XDG_CONFIG_HOME", "relative/dir"}, {"HOME", home}},
         temp / "home" / ".config" / "com.example.app"},
        {{{"XDG_CONFIG_HOME", ""}, {"HOME", home}}, temp / "home" / ".config" / "com.example.app"},
        {{{"HOME", home}}, temp / "home" / ".config" / "com.example.app"},
    };
    for (const Case& c : cases) {
        const auto path = settings_path(App{"com.example.app", env_of(c.env)});
        ASSERT_TRUE(path.has_value()) << path.error();
        EXPECT_EQ(*path, c.expected_dir / "settings.json");
        EXPECT_TRUE(fs::is_directory(c.expected_dir));
        EXPECT_FALSE(fs::exists(*path)) << "resolving the path must not create the file";
    }
}

TEST(SettingsPath, WithoutHomeFallsBackToTheUserDatabase) {
    const passwd* entry = ::getpwuid(::getuid());
    ASSERT_NE(entry, nullptr);
    // This test works under the user's real home directory, so the process id goes into the name
    // to keep parallel runs apart.
    const std::string id = "com.example.signin-test-" + std::to_string(::getpid());
    const auto path = settings_path(App{id, env_of({{"HOME", ""}})});
    ASSERT_TRUE(path.has_value()) << path.error();
    EXPECT_EQ(*path, fs::path(entry->pw_dir) / ".config" / id / "settings.json");
    std::error_code ignored;
    // fs::remove deletes a directory only when it is empty, so settings found there would survive
    // the cleanup. A failure to remove it does not fail the test.
    fs::remove(path->parent_path(), ignored);
}

TEST(SettingsPath, DirectoryThatCannotBeMadeGivesTheSystemText) {
    TempDir temp;
    write_file(temp / "blocker", "a file where a directory should go");
    // A regular file stands where the base directory should be, so creating a directory beneath it
    // fails with ENOTDIR, number 20 on Linux.
    const App app{"com.example.app", env_of({{"XDG_CONFIG_HOME", (temp / "blocker").string()}})};
    const auto path = settings_path(app);
    ASSERT_FALSE(path.has_value());
    EXPECT_EQ(path.error(), "Failed to create app config dir: Not a directory (os error 20)");
    // get never fails; set passes the message on.
    EXPECT_EQ(get(app, "titlebar"), json(nullptr));
    // The error text must come through set unchanged, while get above turns the same failure into
    // null.
    EXPECT_EQ(set(app, "titlebar", "system").error(), path.error());
}

TEST(SettingsRead, AnythingButAnObjectReadsAsEmpty) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"empty file", ""},
        {"array", "[1, 2]"},
        {"string", "\"text\""},
        {"truncated", R"({"titlebar": "sys)"},
        {"not json", "titlebar=system"},
        {"invalid UTF-8 in a string", "{\"titlebar\": \"\xff\"}"},
        {"trailing garbage", "{} {}"},
        {"nested too deep", std::string(200, '[') + std::string(200, ']')},
    };
    TempDir temp;
    for (const Case& c : cases) {
        write_file(temp / "settings.json", c.bytes);
        // read_at turns bad content into an empty object, so its caller cannot tell a broken file
        // from an empty one. parse_settings keeps the difference by answering no value.
        EXPECT_EQ(read_at(temp / "settings.json"), json::object()) << c.name;
        EXPECT_FALSE(parse_settings(c.bytes).has_value()) << c.name;
    }
    EXPECT_EQ(read_at(temp / "missing.json"), json::object());
    fs::create_directory(temp / "dir.json");
    EXPECT_EQ(read_at(temp / "dir.json"), json::object());
    ::mkfifo((temp / "fifo.json").c_str(), 0600);
    // A plain blocking open of a FIFO for reading waits for a writer, and there is none here, so a
    // reader that did so would stop the whole test.
    EXPECT_EQ(read_at(temp / "fifo.json"), json::object()) << "a FIFO must not hang the reader";
}

TEST(SettingsRead, ReadsAnObjectWithAnyValues) {
    TempDir temp;
    write_file(temp / "settings.json",
               R"({"titlebar": "system", "accountState": {"b": 1, "a": [true, null]}})");
    // Comparison is by value, so the different key order in the two texts does not matter.
    const json map = read_at(temp / "settings.json");
    EXPECT_EQ(
        map, json::parse(R"({"accountState": {"a": [true, null], "b": 1}, "titlebar": "system"})"));
}

TEST(SettingsWrite, WritesSortedPrettyJsonWithMode0600) {
    TempDir temp;
    const fs::path path = temp / "settings.json";
    // The keys are given out of order on purpose, in the nested objects as well. Sorting is by
    // byte value, which puts "Alpha" before "zeta" and "x" before "y".
    ASSERT_TRUE(
        set_at(path, "viewPrefs", json::parse(R"({"zeta": 1, "Alpha": {"y": [], "x": {}}})")));
    ASSERT_TRUE(set_at(path, "accountState", json::parse(R"({"name": "Ada"})")));
    ASSERT_TRUE(set_at(path, "ui.é", "unicode stays as it is"));
    // The whole text is compared: two spaces of indent, empty containers on one line, "é"
    // unescaped and no newline at the end.
    EXPECT_EQ(read_file(path),
              "{\n"
              "  \"accountState\": {\n"
              "    \"name\": \"Ada\"\n"
              "  },\n"
              "  \"ui.é\": \"unicode stays as it is\",\n"
              "  \"viewPrefs\": {\n"
              "    \"Alpha\": {\n"
              "      \"x\": {},\n"
              "      \"y\": []\n"
              "    },\n"
              "    \"zeta\": 1\n"
              "  }\n"
              "}");
    EXPECT_EQ(mode_of(path), 0600U);
}

TEST(SettingsWrite, NullRemovesAKeyAndAnEmptyMapIsWrittenAsBraces) {
    TempDir temp;
    const fs::path path = temp / "settings.json";
    ASSERT_TRUE(set_at(path, "titlebar", "system"));
    // Null means removal here, so a null cannot be stored as a top-level value through set_at.
    ASSERT_TRUE(set_at(path, "titlebar", nullptr));
    EXPECT_EQ(read_file(path), "{}");
    // Removing an absent key still rewrites the file, unchanged.
    ASSERT_TRUE(set_at(path, "titlebar", nullptr));
    EXPECT_EQ(read_file(path), "{}");
}

TEST(SettingsWrite, AWiderModeIsNarrowedTo0600) {
    TempDir temp;
    const fs::path path = temp / "settings.json";
    write_file(path, "{}");
    ::chmod(path.c_str(), 0644);
    // The file already exists with 0644, so this shows that a write does not carry the old mode
    // over.
    ASSERT_TRUE(set_at(path, "titlebar", "system"));
    EXPECT_EQ(mode_of(path), 0600U);
}

TEST(SettingsWrite, SetThroughTheAppCreatesDirectoryAndFile) {
    TempDir temp;
    const App app{"com.example.app", env_of({{"HOME", temp.path().string()}})};
    // Nothing exists yet below the home directory, and reading must answer null instead of an
    // error.
    EXPECT_EQ(get(app, "titlebar"), json(nullptr));
    ASSERT_TRUE(set(app, "titlebar", "integrated"));
    EXPECT_EQ(read_file(temp / ".config" / "com.example.app" / "settings.json"),
              "{\n  \"titlebar\": \"integrated\"\n}");
    EXPECT_EQ(get(app, "titlebar"), "integrated");
    EXPECT_EQ(read(app), json::parse(R"({"titlebar": "integrated"})"));
}

TEST(SettingsWrite, ABrokenFileIsKeptAsideBeforeItIsReplaced) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    // These are the kinds of content that do not parse to an object. In the last one 0xC3 opens a
    // two-byte UTF-8 sequence, but 0x28 is "(" and cannot continue it.
    const Case cases[] = {
        {"truncated", R"({"accountToken": "abc", "titlebar": )"},
        {"array", R"(["not", "settings"])"},
        {"not UTF-8", "{\"a\": \"\xc3\x28\"}"},
    };
    for (const Case& c : cases) {
        TempDir temp;
        const fs::path path = temp / "settings.json";
        write_file(path, c.bytes);
        ::chmod(path.c_str(), 0644);
        ASSERT_TRUE(set_at(path, "titlebar", "system")) << c.name;
        EXPECT_EQ(read_file(path), "{\n  \"titlebar\": \"system\"\n}") << c.name;
        // The indexes below rely on the sort: "settings.json" is a prefix of the others and comes
        // first, then ".corrupt-" before ".lock".
        const auto names = names_in(temp.path());
        ASSERT_EQ(names.size(), 3U) << c.name;
        EXPECT_EQ(names[0], "settings.json");
        EXPECT_THAT(names[1],
                    ::testing::MatchesRegex(R"(settings\.json\.corrupt-[0-9]{8}T[0-9]{6}Z)"));
        EXPECT_EQ(names[2], kLockFile);
        // The copy must hold the original bytes exactly, since it is what remains of settings that
        // could not be read.
        EXPECT_EQ(read_file(temp / names[1]), c.bytes) << c.name;
        // The broken file was set to 0644 above, so the copy must be narrowed and not just renamed
        // with its old mode.
        EXPECT_EQ(mode_of(temp / names[1]), 0600U) << "it may hold the token: " << c.name;

        // Now that the file is sound, later writes keep nothing more.
        ASSERT_TRUE(set_at(path, "uiTheme", "dark"));
        // Still the settings, one copy and the lock: a second copy here would mean that a sound
        // file had been taken for broken.
        EXPECT_EQ(names_in(temp.path()).size(), 3U) << c.name;
    }
}

TEST(SettingsWrite, OnlyTheNewestKeptAsideCopiesStay) {
    TempDir temp;
    const fs::path path = temp / "settings.json";
    // Older copies, as earlier runs left them; a stranger's file with a similar name stays.
    const std::vector<std::string> older = {
        "settings.json.corrupt-20200101T000000Z", "settings.json.corrupt-20200101T000000Z-1",
        "settings.json.corrupt-20200101T000000Z-10", "settings.json.corrupt-20210101T000000Z"};
    for (const std::string& name : older) {
        write_file(temp / name, "{broken " + name);
    }
    // The name shares the prefix but has no timestamp after it, so it must be neither counted as a
    // copy nor deleted.
    write_file(temp / "settings.json.corrupt-notes.txt", "mine");
    write_file(path, "{still broken");
    // This write sets a fifth copy aside and then trims the list, dropping the two oldest: the
    // plain 20200101 one and its "-1".
    ASSERT_TRUE(set_at(path, "titlebar", "system"));
    const auto copies = kept_aside_copies(path);
    ASSERT_EQ(copies.size(), kKeptAsideCopies);
    // Copies are listed oldest first. Within one timestamp the numbered suffix decides, so "-10"
    // is newer than "-1" and outlives it.
    EXPECT_EQ(copies[0].filename(), "settings.json.corrupt-20200101T000000Z-10");
    EXPECT_EQ(copies[1].filename(), "settings.json.corrupt-20210101T000000Z");
    EXPECT_EQ(read_file(copies[2]), "{still broken") << "the newest is the one just kept";
    EXPECT_EQ(read_file(temp / "settings.json.corrupt-notes.txt"), "mine");

    // Unlike the trimming done by a write, this removes the newest copies too, and the stranger's
    // file still stays.
    ASSERT_TRUE(remove_kept_aside(path));
    EXPECT_TRUE(kept_aside_copies(path).empty());
    EXPECT_EQ(
        names_in(temp.path()),
        (std::vector<std::string>{"settings.json", "settings.json.corrupt-notes.txt", kLockFile}));
}

TEST(SettingsWrite, UnfinishedWritesGoWithTheKeptAsideCopies) {
    TempDir temp;
    const fs::path path = temp / "settings.json";
    write_file(path, R"({"titlebar": "system"})");
    // Temporary files of writers that ended half-way, which may hold the token.
    for (const char* name : {"settings.json.4242-0.part", "settings.json.1-17.part",
                             "settings.json.corrupt-20200101T000000Z"}) {
        write_file(temp / name, R"({"accountToken": "tok-old")");
    }
    // Names alike but not of a write: a person's or another program's files stay.
    const std::vector<std::string> strangers = {"other.json.1-2.part", "settings.json.-3.part",
                                                "settings.json.1-2.part.bak",
                                                "settings.json.12-.part", "settings.json.x-1.part"};
    // Each name breaks the pattern of settings file name, digits, dash, digits, ".part" in one
    // place: another base name, no digits before the dash, an extra ending, no digits after the
    // dash, or a letter for a digit. A looser match would delete one of them.
    for (const std::string& name : strangers) {
        write_file(temp / name, "mine");
    }
    ASSERT_TRUE(remove_kept_aside(path));
    std::vector<std::string> expected = strangers;
    expected.emplace_back("settings.json");
    // No write has happened in this test, so the lock file comes from remove_kept_aside, which
    // takes the same lock as the writers.
    expected.push_back(kLockFile);
    std::ranges::sort(expected);
    EXPECT_EQ(names_in(temp.path()), expected);
    // Cleaning up must leave the live settings as they were.
    EXPECT_EQ(read_at(path), json({{"titlebar", "system"}}));
}

TEST(SettingsWrite, AWriteThatCannotTakeTheLockWritesNothing) {
    TempDir temp;
    const fs::path path = temp / "settings.json";
    write_file(path, R"({"titlebar": "system"})");
    // A directory under the lock's name cannot be opened for writing, which gives EISDIR, number
    // 21 on Linux.
    fs::create_directory(temp / kLockFile);
    const auto refused = set_at(path, "uiTheme", "dark");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "Is a directory (os error 21)");
    EXPECT_EQ(read_file(path), R"({"titlebar": "system"})");
    // The cleanup needs the same lock, so it must report a failure too instead of deleting files
    // without it.
    EXPECT_FALSE(remove_kept_aside(path).has_value());
    EXPECT_EQ(names_in(temp.path()), (std::vector<std::string>{"settings.json", kLockFile}));
}

TEST(SettingsWrite, EmptyOrMissingFilesLeaveNothingAside) {
    TempDir temp;
    const fs::path path = temp / "settings.json";
    ASSERT_TRUE(set_at(path, "titlebar", "system"));
    // Blank content does not parse as JSON either, but there is nothing in it to rescue, so it is
    // replaced without a copy. The first write covers the case where no file exists.
    write_file(path, "  \n");
    ASSERT_TRUE(set_at(path, "titlebar", "system"));
    EXPECT_EQ(names_in(temp.path()), (std::vector<std::string>{"settings.json", kLockFile}));
}

TEST(SettingsWrite, AFailedWriteLeavesTheFileAndNoTemporaryFile) {
    TempDir temp;
    // The directory does not exist: the temporary file cannot be created.
    const auto missing_dir = set_at(temp / "absent" / "settings.json", "titlebar", "system");
    ASSERT_FALSE(missing_dir.has_value());
    EXPECT_EQ(missing_dir.error(), "No such file or directory (os error 2)");

    // A non-empty directory stands where the file goes: the rename fails.
    const fs::path path = temp / "settings.json";
    // Renaming a file over a directory fails with EISDIR on Linux. By then the lock and the
    // temporary file exist, so this reaches the cleanup after a late failure.
    fs::create_directory(path);
    write_file(path / "keep", "x");
    const auto blocked = set_at(path, "titlebar", "system");
    ASSERT_FALSE(blocked.has_value());
    EXPECT_EQ(blocked.error(), "Is a directory (os error 21)");
    // The lock file stays because the lock was taken before the rename failed; a leftover ".part"
    // name would make this list longer.
    EXPECT_EQ(names_in(temp.path()), (std::vector<std::string>{"settings.json", kLockFile}));
    EXPECT_EQ(read_file(path / "keep"), "x");
}

TEST(SettingsWrite, SerialisationFailureWritesNothing) {
    TempDir temp;
    const fs::path path = temp / "settings.json";
    ASSERT_TRUE(set_at(path, "titlebar", "system"));
    // The JSON value accepts these bytes as a string, and the failure comes when it is turned into
    // text, because the library's default dump throws on invalid UTF-8.
    const auto refused = set_at(path, "uiTheme", std::string("\xff\xfe"));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(),
              "The settings could not be saved: a text in them is not valid UTF-8.");
    // The earlier setting must survive byte for byte: the new content has to be complete before
    // the file is replaced.
    EXPECT_EQ(read_file(path), "{\n  \"titlebar\": \"system\"\n}");
    EXPECT_EQ(names_in(temp.path()), (std::vector<std::string>{"settings.json", kLockFile}));
}

TEST(SettingsWrite, ALockHeldByAFailedWriteIsReleased) {
    TempDir temp;
    const fs::path path = temp / "settings.json";
    // An exception from the callback does not escape update_at. It comes back as an error with its
    // message after a fixed beginning.
    const auto thrown = update_at(path, [](Map&) { throw std::runtime_error("change failed"); });
    ASSERT_FALSE(thrown.has_value());
    EXPECT_EQ(thrown.error(), "The settings could not be saved: change failed");
    EXPECT_FALSE(fs::exists(path));
    // This second write proves the release: it needs the lock that the failed update had taken,
    // and would hang or fail if that were still held.
    ASSERT_TRUE(set_at(path, "titlebar", "system"));
    EXPECT_EQ(read_at(path), json::parse(R"({"titlebar": "system"})"));
}

}  // namespace
}  // namespace fenra::settings
