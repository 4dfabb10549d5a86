#include <base/os/os_error.h>
#include <base/process/process.h>
#include <base/testing/eventually.h>
#include <base/testing/files.h>
#include <base/testing/temp_dir.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using base::testing::eventually;
using base::testing::read_file;
using base::testing::TempDir;
using base::testing::write_file;
using fenra::os::os_error_text;
using fenra::process::find_in_path;
using fenra::process::spawn_detached;

namespace {

constexpr fs::perms kExecutable = fs::perms::owner_all | fs::perms::group_read |
                                  fs::perms::group_exec | fs::perms::others_read |
                                  fs::perms::others_exec;
constexpr fs::perms kReadOnly =
    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;

struct ProcessState {
    pid_t pid;
    char state;
};

// Every process whose parent is `parent`, with its state letter, read from /proc/*/stat.
std::vector<ProcessState> children_of(pid_t parent) {
    std::vector<ProcessState> children;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const std::string stat = read_file(entry.path() / "stat");
        // The command name in parentheses may hold blanks; the fields after it do not.
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        std::istringstream fields(stat.substr(close + 1));
        char state = 0;
        pid_t ppid = 0;
        if (fields >> state >> ppid && ppid == parent) {
            children.push_back({std::stoi(name), state});
        }
    }
    return children;
}

// A script that writes its argument zero and every argument, each ended by a NUL byte,
// to `record` (atomically, so a reader never sees half of it).
std::string recording_script(const fs::path& record) {
    return "#!/bin/sh\n"
           "for a in \"$0\" \"$@\"; do printf '%s\\0' \"$a\"; done > '" +
           record.string() + ".part'\nmv '" + record.string() + ".part' '" + record.string() +
           "'\n";
}

std::vector<std::string> split_nul(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1) {
        parts.push_back(text.substr(start, end - start));
    }
    return parts;
}

TEST(SpawnDetached, ArgumentsArriveVerbatimWithoutAShell) {
    TempDir dir;
    const fs::path program = dir.path() / "record args";
    const fs::path record = dir.path() / "argv";
    const fs::path sentinel = dir.path() / "shell-ran";
    write_file(program, recording_script(record), kExecutable);

    const std::vector<std::string> arguments = {"two words",
                                                "\"double\"",
                                                "'single'",
                                                "$(touch " + sentinel.string() + ")",
                                                "`touch " + sentinel.string() + "`",
                                                "a; touch " + sentinel.string(),
                                                "",
                                                "*",
                                                "back\\slash",
                                                "line\nbreak",
                                                "$HOME",
                                                "ümlaut ✓",
                                                "-n"};
    ASSERT_TRUE(spawn_detached(program, arguments).has_value());

    ASSERT_TRUE(eventually([&] { return fs::exists(record); }));
    std::vector<std::string> expected = {program.string()};
    expected.insert(expected.end(), arguments.begin(), arguments.end());
    EXPECT_EQ(split_nul(read_file(record)), expected);
    EXPECT_FALSE(fs::exists(sentinel));
}

TEST(SpawnDetached, ArgumentWithANulByteIsRefusedBeforeAnythingStarts) {
    TempDir dir;
    const fs::path program = dir.path() / "prog";
    const fs::path record = dir.path() / "argv";
    write_file(program, recording_script(record), kExecutable);
    const std::vector<std::string> arguments = {std::string("cut\0short", 9)};
    auto started = spawn_detached(program, arguments);
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error(), EINVAL);
    EXPECT_TRUE(children_of(::getpid()).empty());
}

// The child's view of what it inherited, recorded by the child itself.
TEST(SpawnDetached, ChildInheritsEnvironmentDirectoryStreamsAndGroupButNoOtherDescriptors) {
    TempDir dir;
    const fs::path program = dir.path() / "report";
    const fs::path record = dir.path() / "report.txt";
    write_file(program,
               "#!/bin/sh\n"
               "stdin=$(readlink /proc/$$/fd/0)\n"
               "stdout=$(readlink /proc/$$/fd/1)\n"
               "stderr=$(readlink /proc/$$/fd/2)\n"
               "{\n"
               "  echo \"mark=$FENRA_PROCESS_TEST_MARK\"\n"
               "  echo \"cwd=$(pwd -P)\"\n"
               "  echo \"stdin=$stdin\"\n"
               "  echo \"stdout=$stdout\"\n"
               "  echo \"stderr=$stderr\"\n"
               "  echo \"pgrp=$(cut -d' ' -f5 /proc/$$/stat)\"\n"
               "  if [ -e /proc/$$/fd/47 ]; then echo leaked=yes; else echo leaked=no; fi\n"
               // Read by the shell itself: a command it forks would see the shell's mask
               // while the shell has every signal blocked around that fork.
               "  while read -r line; do case $line in Sig[BI][lg][kn]:*) echo \"$line\";; "
               "esac; done < /proc/$$/status\n"
               "} > '" +
                   record.string() +
                   ".part'\n"
                   "mv '" +
                   record.string() + ".part' '" + record.string() + "'\n",
               kExecutable);

    // A descriptor the test leaves open without close-on-exec, SIGPIPE ignored as GIO does,
    // and a blocked signal: none of them is the program's business.
    const int null = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(null, 0);
    const int leaked = ::dup2(null, 47);
    ASSERT_EQ(leaked, 47);
    ::close(null);
    ::signal(SIGPIPE, SIG_IGN);
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    ::sigprocmask(SIG_BLOCK, &usr1, nullptr);
    ::setenv("FENRA_PROCESS_TEST_MARK", "inherited value", 1);
    const fs::path previous_directory = fs::current_path();
    fs::current_path(dir.path());

    auto started = spawn_detached(program, {});

    fs::current_path(previous_directory);
    ::unsetenv("FENRA_PROCESS_TEST_MARK");
    ::sigprocmask(SIG_UNBLOCK, &usr1, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    ::close(leaked);
    ASSERT_TRUE(started.has_value()) << os_error_text(started.error());

    ASSERT_TRUE(eventually([&] { return fs::exists(record); }));
    const std::string report = read_file(record);
    auto link = [](const char* fd) { return fs::read_symlink(fs::path("/proc/self/fd") / fd); };
    EXPECT_THAT(report, testing::HasSubstr("mark=inherited value\n"));
    EXPECT_THAT(report, testing::HasSubstr("cwd=" + fs::canonical(dir.path()).string() + "\n"));
    EXPECT_THAT(report, testing::HasSubstr("stdin=" + link("0").string() + "\n"));
    EXPECT_THAT(report, testing::HasSubstr("stdout=" + link("1").string() + "\n"));
    EXPECT_THAT(report, testing::HasSubstr("stderr=" + link("2").string() + "\n"));
    EXPECT_THAT(report, testing::HasSubstr("pgrp=" + std::to_string(::getpgrp()) + "\n"));
    EXPECT_THAT(report, testing::HasSubstr("leaked=no\n"));
    EXPECT_THAT(report, testing::HasSubstr("SigBlk:\t0000000000000000\n"));
    // Bit 12 of the ignored set is SIGPIPE (signal 13).
    const std::size_t ignored_at = report.find("SigIgn:\t");
    ASSERT_NE(ignored_at, std::string::npos);
    const unsigned long long ignored = std::stoull(report.substr(ignored_at + 8, 16), nullptr, 16);
    EXPECT_EQ(ignored & (1ULL << (SIGPIPE - 1)), 0ULL) << report;
}

TEST(SpawnDetached, ReturnsWithoutWaitingAndLeavesNoChildBehind) {
    TempDir dir;
    const fs::path program = dir.path() / "sleeper";
    const fs::path pid_file = dir.path() / "pid";
    const fs::path done = dir.path() / "done";
    write_file(program,
               "#!/bin/sh\necho $$ > '" + pid_file.string() + ".part'\nmv '" + pid_file.string() +
                   ".part' '" + pid_file.string() + "'\nsleep 0.3\ntouch '" + done.string() + "'\n",
               kExecutable);

    ASSERT_TRUE(spawn_detached(program, {}).has_value());
    // The intermediate child is reaped before spawn returns and the program belongs to
    // someone else from the start, so this process has no child at all, running or not.
    EXPECT_TRUE(children_of(::getpid()).empty());

    ASSERT_TRUE(eventually([&] { return fs::exists(pid_file); }));
    const pid_t program_pid = std::stoi(read_file(pid_file));
    EXPECT_NE(program_pid, ::getpid());
    ASSERT_TRUE(eventually([&] { return fs::exists(done); }));
    // Once the program has ended it is either gone or a zombie of its new parent; never
    // one of ours.
    ASSERT_TRUE(eventually([&] {
        const std::string stat =
            read_file(fs::path("/proc") / std::to_string(program_pid) / "stat");
        const std::size_t close = stat.rfind(')');
        return stat.empty() || (close != std::string::npos && stat.at(close + 2) == 'Z');
    }));
    for (const ProcessState& child : children_of(::getpid())) {
        ADD_FAILURE() << "child " << child.pid << " in state " << child.state;
    }
}

TEST(SpawnDetached, ManyStartsLeaveNoZombie) {
    const auto true_program = find_in_path("true", "/usr/bin:/bin");
    ASSERT_TRUE(true_program.has_value());
    for (int i = 0; i < 200; ++i) {
        auto started = spawn_detached(*true_program, {});
        ASSERT_TRUE(started.has_value()) << i << ": " << os_error_text(started.error());
    }
    const auto children = children_of(::getpid());
    for (const ProcessState& child : children) {
        ADD_FAILURE() << "child " << child.pid << " in state " << child.state;
    }
}

struct ExecFailure {
    const char* label;
    // Lays out the case in a fresh directory and answers the path to start.
    std::function<fs::path(const fs::path&)> make;
    int expected;
};

TEST(SpawnDetached, ReportsWhyTheSystemRefusedToStartTheProgram) {
    const std::vector<ExecFailure> cases = {
        {"missing", [](const fs::path& d) { return d / "prog"; }, ENOENT},
        // Root too needs an execute bit to run a file.
        {"no execute bit",
         [](const fs::path& d) {
             write_file(d / "prog", "#!/bin/sh\nexit 0\n", kReadOnly);
             return d / "prog";
         },
         EACCES},
        {"directory",
         [](const fs::path& d) {
             fs::create_directory(d / "prog");
             return d / "prog";
         },
         EACCES},
        {"missing interpreter",
         [](const fs::path& d) {
             write_file(d / "prog", "#!/nonexistent/interpreter\n", kExecutable);
             return d / "prog";
         },
         ENOENT},
        // execv, unlike a shell, does not fall back to running such a file as a script.
        {"neither script nor binary",
         [](const fs::path& d) {
             write_file(d / "prog", "echo hello\n", kExecutable);
             return d / "prog";
         },
         ENOEXEC},
        {"path through a file",
         [](const fs::path& d) {
             write_file(d / "plain", "x", kReadOnly);
             return d / "plain" / "prog";
         },
         ENOTDIR},
    };
    for (const ExecFailure& failure : cases) {
        TempDir dir;
        auto started = spawn_detached(failure.make(dir.path()), {});
        ASSERT_FALSE(started.has_value()) << failure.label;
        EXPECT_EQ(started.error(), failure.expected)
            << failure.label << ": " << os_error_text(started.error());
    }
    EXPECT_TRUE(children_of(::getpid()).empty());
}

// The errno of a failed search, 0 when something was found.
int error_of(const std::expected<fs::path, int>& found) {
    return found ? 0 : found.error();
}

class FindInPath : public testing::Test {
  protected:
    fs::path dir(const char* name) {
        fs::path d = root_.path() / name;
        fs::create_directories(d);
        return d;
    }
    static std::string path_of(std::initializer_list<fs::path> dirs) {
        std::string value;
        for (const fs::path& d : dirs) {
            value += (value.empty() ? "" : ":") + d.string();
        }
        return value;
    }
    TempDir root_;
};

TEST_F(FindInPath, FirstExecutableRegularFileInOrder) {
    const fs::path empty = dir("empty");
    const fs::path plain = dir("plain");
    const fs::path with_dir = dir("with-dir");
    const fs::path first = dir("first");
    const fs::path second = dir("second");
    write_file(plain / "tool", "#!/bin/sh\n", kReadOnly);
    fs::create_directory(with_dir / "tool");
    write_file(first / "tool", "#!/bin/sh\n", kExecutable);
    write_file(second / "tool", "#!/bin/sh\n", kExecutable);

    EXPECT_EQ(find_in_path("tool", path_of({empty, plain, with_dir, first, second})),
              first / "tool");
    EXPECT_EQ(find_in_path("tool", path_of({second, first})), second / "tool");
    EXPECT_EQ(find_in_path("tool", path_of({root_.path() / "absent", second})), second / "tool");
}

TEST_F(FindInPath, SymbolicLinksAreFollowed) {
    const fs::path target = dir("target");
    const fs::path links = dir("links");
    write_file(target / "real", "#!/bin/sh\n", kExecutable);
    fs::create_symlink(target / "real", links / "tool");
    fs::create_symlink(target / "nowhere", links / "dangling");

    EXPECT_EQ(find_in_path("tool", path_of({links})), links / "tool");
    EXPECT_EQ(error_of(find_in_path("dangling", path_of({links}))), ENOENT);
}

TEST_F(FindInPath, ReportsWhatExecWouldHaveReported) {
    const fs::path plain = dir("plain");
    const fs::path with_dir = dir("with-dir");
    write_file(plain / "tool", "#!/bin/sh\n", kReadOnly);
    fs::create_directory(with_dir / "tool");

    EXPECT_EQ(error_of(find_in_path("tool", path_of({plain}))), EACCES);
    EXPECT_EQ(error_of(find_in_path("tool", path_of({with_dir}))), ENOENT);
    EXPECT_EQ(error_of(find_in_path("tool", "")), ENOENT);
    EXPECT_EQ(error_of(find_in_path("", path_of({plain}))), ENOENT);
}

TEST_F(FindInPath, EmptyEntryIsTheWorkingDirectoryAndSlashesAreNotSearched) {
    const fs::path here = dir("here");
    write_file(here / "tool", "#!/bin/sh\n", kExecutable);
    const fs::path previous = fs::current_path();
    fs::current_path(here);
    const auto leading = find_in_path("tool", ":/nonexistent");
    const auto trailing = find_in_path("tool", "/nonexistent:");
    const auto middle = find_in_path("tool", "/nonexistent::/nonexistent2");
    fs::current_path(previous);
    EXPECT_EQ(leading, fs::path("tool"));
    EXPECT_EQ(trailing, fs::path("tool"));
    EXPECT_EQ(middle, fs::path("tool"));

    EXPECT_EQ(find_in_path("./tool", "/usr/bin"), fs::path("./tool"));
    EXPECT_EQ(find_in_path("/no/such/tool", "/usr/bin"), fs::path("/no/such/tool"));
}

}  // namespace
