#include <base/os/unique_fd.h>
#include <base/testing/child.h>
#include <base/testing/eventually.h>
#include <base/testing/files.h>
#include <base/testing/temp_dir.h>
#include <fcntl.h>
#include <fenra/settings/settings.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <expected>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// Writers of one settings file in different processes, as when two copies of the program run
// under one home: forked children of this test, each a process of its own.
namespace fenra::settings {
namespace {

namespace fs = std::filesystem;
using base::testing::eventually;
using base::testing::TempDir;
using base::testing::wait_for_child;
using base::testing::write_file;
using fenra::os::UniqueFd;

// The file every writer of settings.json locks, in this process and in any other.
fs::path lock_file_of(const fs::path& settings_file) {
    return settings_file.string() + ".lock";
}

// A pipe whose read end children wait on: closing the write end lets them all go at once.
struct Gate {
    Gate() {
        std::array<int, 2> ends{};
        EXPECT_EQ(::pipe2(ends.data(), O_CLOEXEC), 0);
        read_end.reset(ends[0]);
        write_end.reset(ends[1]);
    }
    // In a child: waits until the parent opens the gate (or writes a byte).
    void wait() {
        write_end.reset();
        char byte = 0;
        while (::read(read_end.get(), &byte, 1) < 0 && errno == EINTR) {
        }
    }
    void open() { write_end.reset(); }
    void signal() const {
        const char byte = 'x';
        EXPECT_EQ(::write(write_end.get(), &byte, 1), 1);
    }
    UniqueFd read_end;
    UniqueFd write_end;
};

// Runs `body` in a forked child, which leaves with _exit and the status the body answers: no
// GoogleTest check made there reaches this process, so the parent checks what it left behind.
pid_t in_child(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::_exit(body());
    }
    return pid;
}

int exit_status(pid_t pid) {
    const auto status = wait_for_child(pid);
    if (!status) {
        return -1;
    }
    return WIFEXITED(*status) ? WEXITSTATUS(*status) : 128 + WTERMSIG(*status);
}

std::string key_of(int writer, int number) {
    return "ui.p" + std::to_string(writer) + "-k" + std::to_string(number);
}

TEST(SettingsProcesses, WritersInTwoProcessesLoseNoKey) {
    TempDir temp;
    const fs::path path = temp / "settings.json";
    constexpr int kWriters = 2;
    constexpr int kKeysEach = 150;
    Gate start;
    std::vector<pid_t> writers;
    for (int writer = 0; writer < kWriters; ++writer) {
        writers.push_back(in_child([&, writer] {
            start.wait();
            int failures = 0;
            for (int number = 0; number < kKeysEach; ++number) {
                if (!set_at(path, key_of(writer, number), number)) {
                    ++failures;
                }
            }
            return std::min(failures, 100);
        }));
        ASSERT_GT(writers.back(), 0) << "fork failed";
    }
    start.open();
    for (const pid_t writer : writers) {
        EXPECT_EQ(exit_status(writer), 0) << "writes that answered a failure";
    }
    const Map map = read_at(path);
    int lost = 0;
    for (int writer = 0; writer < kWriters; ++writer) {
        for (int number = 0; number < kKeysEach; ++number) {
            if (map.value(key_of(writer, number), -1) != number) {
                ++lost;
            }
        }
    }
    EXPECT_EQ(lost, 0) << "keys lost of " << kWriters * kKeysEach << " answered as saved";
    for (const auto& entry : fs::directory_iterator(temp.path())) {
        EXPECT_FALSE(entry.path().string().ends_with(".part")) << "left behind: " << entry.path();
    }
}

// Whether a process waits, in the kernel, for a flock on the file `locked`.
bool someone_waits_for(const fs::path& locked) {
    struct stat info{};
    if (::stat(locked.c_str(), &info) != 0) {
        return false;
    }
    // "1: -> FLOCK  ADVISORY  WRITE <pid> <major>:<minor>:<inode> 0 EOF"
    const std::string inode = ":" + std::to_string(info.st_ino) + " ";
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        if (line.find("-> FLOCK") != std::string::npos && line.find(inode) != std::string::npos) {
            return true;
        }
    }
    return false;
}

TEST(SettingsProcesses, AWriteWaitsForTheChangeAnotherProcessIsMaking) {
    TempDir temp;
    const fs::path path = temp / "settings.json";
    write_file(path, R"({"titlebar": "system"})");
    Gate held;
    Gate finish;
    // Another copy of the program in the middle of its change: it holds the lock, has read
    // the file, and writes its key back only when told to.
    const pid_t other = in_child([&] {
        const UniqueFd lock(::open(lock_file_of(path).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
        if (!lock || ::flock(lock.get(), LOCK_EX) != 0) {
            return 1;
        }
        Map seen = read_at(path);
        held.signal();
        finish.wait();
        seen["ui.other"] = 1;
        write_file(temp / "other.tmp", seen.dump());
        fs::rename(temp / "other.tmp", path);
        return 0;
    });
    ASSERT_GT(other, 0) << "fork failed";
    held.write_end.reset();
    char byte = 0;
    ASSERT_EQ(::read(held.read_end.get(), &byte, 1), 1) << "the other process did not start";

    std::atomic<bool> written{false};
    std::expected<void, std::string> result;
    std::thread writer([&] {
        result = set_at(path, "ui.mine", 2);
        written = true;
    });
    EXPECT_TRUE(
        eventually([&] { return written.load() || someone_waits_for(lock_file_of(path)); }));
    EXPECT_FALSE(written.load()) << "the write went ahead while another process was changing "
                                    "the file";
    finish.open();
    writer.join();
    EXPECT_EQ(exit_status(other), 0);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(read_at(path), Map({{"titlebar", "system"}, {"ui.mine", 2}, {"ui.other", 1}}));
}

}  // namespace
}  // namespace fenra::settings
