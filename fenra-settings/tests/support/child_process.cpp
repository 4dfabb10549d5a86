/*
 * Starts a program with its standard output on a pipe, collects what it writes under a deadline
 * and turns its wait status into one number. The constructor spawns the child. read_line hands out
 * lines one at a time and keeps the bytes past the line feed in pending_; finish begins with those
 * leftover bytes, drains the pipe and then waits for the exit. reaped_ tells the destructor
 * whether the child still has to be stopped.
 */
#include "child_process.h"

#include <base/testing/child.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <stdexcept>
#include <tuple>

namespace fenra::settings::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Entries are keyed by the text before the first '=', and `extra` is applied last so that it wins:
// an inherited A=1 with an extra A=2 leaves only A=2.
std::vector<std::string> merged_environment(const std::vector<std::string>& extra) {
    std::map<std::string, std::string> entries;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        entries[text.substr(0, text.find('='))] = text;
    }
    for (const std::string& text : extra) {
        entries[text.substr(0, text.find('='))] = text;
    }
    std::vector<std::string> out;
    out.reserve(entries.size());
    for (auto& [name, text] : entries) {
        out.push_back(text);
    }
    return out;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::vector<std::string>& extra_env) {
    int pipe_ends[2];
    // O_CLOEXEC keeps both pipe ends out of the child. The copy that dup2 makes on its standard
    // output does not inherit the flag, so that one survives the exec.
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    std::vector<std::string> args = argv;
    std::vector<char*> arg_pointers;
    arg_pointers.reserve(args.size() + 1);
    // The pointers refer into `args`, which therefore has to stay unchanged until the spawn has
    // returned. The extra slot holds the closing null pointer.
    for (auto& arg : args) {
        arg_pointers.push_back(arg.data());
    }
    arg_pointers.push_back(nullptr);
    std::vector<std::string> env = merged_environment(extra_env);
    std::vector<char*> env_pointers;
    env_pointers.reserve(env.size() + 1);
    for (auto& entry : env) {
        env_pointers.push_back(entry.data());
    }
    env_pointers.push_back(nullptr);
    const int error = ::posix_spawnp(&pid_, args[0].c_str(), &actions, nullptr, arg_pointers.data(),
                                     env_pointers.data());
    // The parent's write end is closed here as well: while it stayed open, read would never report
    // the end of the output.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_ends[1]);
    out_ = pipe_ends[0];
    // posix_spawnp returns the error number itself. The destructor does not run when a constructor
    // throws, so the read end is closed by hand.
    if (error != 0) {
        ::close(out_);
        throw std::runtime_error("could not start " + args[0] + ": " + std::strerror(error));
    }
}

ChildProcess::~ChildProcess() {
    if (!reaped_) {
        std::ignore = base::testing::stop_child(pid_);
    }
    ::close(out_);
}

std::optional<std::string> ChildProcess::read_line(std::chrono::milliseconds limit) {
    const auto until = Clock::now() + limit;
    while (true) {
        // The buffer is searched before the clock is checked, so a line that has already arrived
        // is returned even with a limit of zero.
        if (const auto newline = pending_.find('\n'); newline != std::string::npos) {
            std::string line = pending_.substr(0, newline);
            pending_.erase(0, newline + 1);
            return line;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() <= 0) {
            return std::nullopt;
        }
        pollfd ready{out_, POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
            continue;
        }
        char buffer[4096];
        const ssize_t got = ::read(out_, buffer, sizeof buffer);
        if (got <= 0) {
            return std::nullopt;
        }
        pending_.append(buffer, static_cast<std::size_t>(got));
    }
}

int ChildProcess::finish(std::chrono::milliseconds limit, std::string* output) {
    const auto until = Clock::now() + limit;
    std::string collected = std::move(pending_);
    pending_.clear();
    while (true) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() <= 0) {
            break;
        }
        pollfd ready{out_, POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
            continue;
        }
        char buffer[4096];
        const ssize_t got = ::read(out_, buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        collected.append(buffer, static_cast<std::size_t>(got));
    }
    if (output) {
        *output = std::move(collected);
    }
    // Draining and waiting share one limit: what the loop used up is gone, and the wait gets at
    // least zero.
    const auto left =
        std::max(std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()),
                 std::chrono::milliseconds(0));
    const auto status = base::testing::wait_for_child(pid_, left);
    // Set before the status is looked at, because the timeout path below stops the child itself
    // and the destructor must not do so again.
    reaped_ = true;
    if (!status) {
        std::ignore = base::testing::stop_child(pid_, std::chrono::milliseconds(0));
        return -1;
    }
    // Follows the shell's convention: an exit with 3 gives 3, a death by SIGKILL (9) gives 137.
    return WIFEXITED(*status) ? WEXITSTATUS(*status) : 128 + WTERMSIG(*status);
}

int run_program(const std::vector<std::string>& argv, std::string* output,
                std::chrono::milliseconds limit) {
    ChildProcess child(argv);
    return child.finish(limit, output);
}

}  // namespace fenra::settings::testing
