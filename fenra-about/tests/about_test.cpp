#include <fenra/about/about.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string read(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

int sh(const std::string& command) {
    return std::system(command.c_str());
}

// What git prints for `args` in `dir`, without the final line feed; "<git failed>" if it fails.
std::string git_in(const fs::path& dir, const std::string& args) {
    const std::string command =
        std::string(FENRA_GIT) + " -C '" + dir.string() + "' " + args + " 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) {
        return "<git failed>";
    }
    std::string output;
    char buffer[256];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get())) {
        output.append(buffer, n);
    }
    if (::pclose(pipe.release()) != 0) {
        return "<git failed>";
    }
    if (output.ends_with('\n')) {
        output.pop_back();
    }
    return output;
}

// A path in the temporary directory that is this process's own: ctest runs each test case
// as a process of its own, several at once, and they share that directory.
fs::path own_temp(const std::string& name) {
    return fs::path(testing::TempDir()) / (name + "-" + std::to_string(::getpid()));
}

// Runs the build-time fact capture against `source` and returns the header it writes.
std::string capture(const fs::path& source, const std::string& git) {
    const fs::path out = own_temp("facts.h");
    fs::remove(out);
    const std::string command = std::string(FENRA_CMAKE) + " -DSOURCE_DIR='" + source.string() +
                                "' -DOUTPUT='" + out.string() + "' -DGIT='" + git +
                                "' -DFACTS_FIXED_TIME=2026-01-02T03:04:05Z -P " +
                                FENRA_FACTS_SCRIPT + " >/dev/null 2>&1";
    EXPECT_EQ(sh(command), 0);
    std::string header = read(out);
    fs::remove(out);
    return header;
}

std::string fact(const std::string& header, const std::string& name) {
    std::smatch match;
    const std::regex pattern(name + R"( = (.*);)");
    return std::regex_search(header, match, pattern) ? match[1].str() : "<missing>";
}

// Seconds since the epoch of a time written as the record writes "built"; nullopt otherwise.
std::optional<std::time_t> utc_seconds(const std::string& text) {
    std::tm fields{};
    const char* end = ::strptime(text.c_str(), "%Y-%m-%dT%H:%M:%SZ", &fields);
    if (end == nullptr || *end != '\0') {
        return std::nullopt;
    }
    return ::timegm(&fields);
}

// When a path was last written, in whole seconds; a path that is gone counts as written when
// its folder last was (a deletion writes the folder).
std::time_t written(const fs::path& path) {
    struct stat info{};
    if (::lstat(path.c_str(), &info) == 0) {
        return info.st_mtime;
    }
    return path.has_parent_path() ? written(path.parent_path()) : 0;
}

// What in `dir`'s working tree or index was written after a build that read the tree at
// `built`, or "" when nothing was. A tracked file written at or after that second may differ
// from what the build saw, and a change of the index may have staged or unstaged something.
// The build's own `git status` may write the index within the second it reads, so only a
// later index counts.
std::string touched_after(const fs::path& dir, std::time_t built) {
    const fs::path index = dir / git_in(dir, "rev-parse --git-path index");
    if (written(index) > built) {
        return index.string();
    }
    const std::string listed = git_in(dir, "ls-files -z");
    for (std::size_t start = 0, end; (end = listed.find('\0', start)) != std::string::npos;
         start = end + 1) {
        const fs::path file = dir / listed.substr(start, end - start);
        if (written(file) >= built) {
            return file.string();
        }
    }
    return "";
}

struct TempRepo {
    fs::path dir = own_temp("repo");
    TempRepo() {
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    ~TempRepo() { fs::remove_all(dir); }
    [[nodiscard]] int git(const std::string& args) const {
        return sh("cd '" + dir.string() + "' && " + FENRA_GIT +
                  " -c user.name=t -c user.email=t@example.org " + args + " >/dev/null 2>&1");
    }
};

}  // namespace

TEST(About, RecordHasEveryMemberInOrder) {
    const auto record = fenra::about::about("FenraOffice Hub", "0.8.0", "1.0.0");
    std::vector<std::string> keys;
    for (const auto& [key, value] : record.items()) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"app", "version", "suiteVersion", "release", "build",
                                              "commit", "commitDate", "modified", "gitState",
                                              "built", "target", "profile", "webviewShell"}));
    EXPECT_EQ(record["app"], "FenraOffice Hub");
    EXPECT_EQ(record["version"], "0.8.0");
    EXPECT_EQ(record["webviewShell"], "1.0.0");
    EXPECT_EQ(record["suiteVersion"], "0.8.0");
    EXPECT_TRUE(std::regex_match(record["built"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
    EXPECT_TRUE(std::regex_match(record["target"].get<std::string>(),
                                 std::regex(R"([a-z0-9_]+-unknown-linux-gnu)")));
    // This program is built from a git checkout: the facts are the ones git gives for it
    // (as of the last build, which captures them afresh).
    EXPECT_EQ(record["gitState"], "clean");
    EXPECT_EQ(record["commit"], git_in(FENRA_SOURCE_DIR, "rev-parse --short=10 HEAD"));
    EXPECT_EQ(record["build"], git_in(FENRA_SOURCE_DIR, "rev-list --count HEAD"));
    EXPECT_EQ(record["commitDate"], git_in(FENRA_SOURCE_DIR, "log -1 --format=%cI HEAD"));
}

// The build read the tree it was made from: modified says whether git then saw changes to
// tracked files, staged or not (untracked files are not changes to the built code). The tree
// is read again now, which says the same only while nothing has been written since the build.
TEST(About, ModifiedSaysWhetherTheBuiltTreeHadUncommittedChanges) {
    const auto record = fenra::about::about("FenraOffice Hub", "0.8.0", "1.0.0");
    ASSERT_TRUE(record["modified"].is_boolean());
    const auto built = utc_seconds(record["built"].get<std::string>());
    ASSERT_TRUE(built.has_value()) << record["built"];
    // Read without refreshing the index, which would count as a change after the build.
    const std::string changes =
        git_in(FENRA_SOURCE_DIR, "--no-optional-locks status --porcelain --untracked-files=no");
    ASSERT_NE(changes, "<git failed>");
    // Looked at after git status, so that a write between the build and it cannot slip by.
    if (record["commit"] != git_in(FENRA_SOURCE_DIR, "rev-parse --short=10 HEAD")) {
        GTEST_SKIP() << "built from another commit than the checkout's; build again";
    }
    if (const std::string touched = touched_after(FENRA_SOURCE_DIR, *built); !touched.empty()) {
        GTEST_SKIP() << touched << " was written after the build; build again";
    }
    EXPECT_EQ(record["modified"], !changes.empty()) << "git status now:\n" << changes;
}

TEST(BuildFacts, ReadsCountCommitDateAndUncommittedChanges) {
    TempRepo repo;
    ASSERT_EQ(repo.git("init -q ."), 0);
    std::ofstream(repo.dir / "a.txt") << "one\n";
    ASSERT_EQ(repo.git("add a.txt"), 0);
    ASSERT_EQ(repo.git("commit -q -m one"), 0);
    std::ofstream(repo.dir / "a.txt") << "two\n";
    ASSERT_EQ(repo.git("commit -q -am two"), 0);

    std::string header = capture(repo.dir, FENRA_GIT);
    EXPECT_EQ(fact(header, "kBuild"), "\"2\"");
    EXPECT_EQ(fact(header, "kCommit"), '"' + git_in(repo.dir, "rev-parse --short=10 HEAD") + '"');
    EXPECT_EQ(fact(header, "kCommitDate"),
              '"' + git_in(repo.dir, "log -1 --format=%cI HEAD") + '"');
    EXPECT_EQ(fact(header, "kModified"), "false");
    EXPECT_EQ(fact(header, "kGitState"), "\"clean\"");
    EXPECT_EQ(fact(header, "kBuilt"), "\"2026-01-02T03:04:05Z\"");

    std::ofstream(repo.dir / "untracked.txt") << "not a change to the built code\n";
    EXPECT_EQ(fact(capture(repo.dir, FENRA_GIT), "kModified"), "false");
    std::ofstream(repo.dir / "a.txt") << "three\n";
    EXPECT_EQ(fact(capture(repo.dir, FENRA_GIT), "kModified"), "true");
}

TEST(BuildFacts, SaysGitFailedWhenHistoryCannotBeRead) {
    const fs::path tarball = own_temp("from-a-tarball");
    fs::create_directories(tarball);
    struct Case {
        const char* name;
        std::string git;
    } cases[] = {
        {"not a repository", FENRA_GIT},
        {"no git at all", "/nonexistent/git"},
    };
    for (const auto& c : cases) {
        const std::string header = capture(tarball, c.git);
        EXPECT_TRUE(fact(header, "kGitState").starts_with("\"git failed"))
            << c.name << ": " << header;
        EXPECT_EQ(fact(header, "kCommit"), "\"\"") << c.name;
        EXPECT_EQ(fact(header, "kBuild"), "\"\"") << c.name;
        EXPECT_EQ(fact(header, "kModified"), "false") << c.name;
    }
    fs::remove_all(tarball);
}
