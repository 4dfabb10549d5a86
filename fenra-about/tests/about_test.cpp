#include <fenra/about/about.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>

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
    EXPECT_TRUE(record["modified"].is_boolean());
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
