/*
 * Reaps child processes with `waitpid`, either blocking or polling against a deadline, and turns
 * wait statuses into text. `stop_child` builds on the wait: it asks with SIGTERM, waits out the
 * grace, then forces the end with SIGKILL and reaps.
 */
#include <base/testing/child.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

namespace base::testing {

namespace {

std::string errno_text(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace

std::string describe_wait_status(int status) {
    if (WIFSIGNALED(status)) {
        return std::string("killed by ") + ::strsignal(WTERMSIG(status));
    }
    return "exit status " + std::to_string(WEXITSTATUS(status));
}

std::expected<int, std::string> wait_for_child(pid_t pid,
                                               std::optional<std::chrono::milliseconds> limit) {
    // To `waitpid`, 0 and negative values mean groups of children or any child, so they are turned
    // away.
    if (pid <= 0) {
        return std::unexpected("no child to wait for (pid " + std::to_string(pid) + ")");
    }
    const bool bounded = limit.has_value();
    const auto allowed = limit.value_or(std::chrono::milliseconds(0));
    const auto deadline = std::chrono::steady_clock::now() + allowed;
    for (;;) {
        int status = 0;
        // With WNOHANG a running child gives 0 and leads to the 5 ms sleep below; without it the
        // call blocks. Checking before the deadline means even a limit of 0 ms picks up a child
        // that has already ended.
        const pid_t done = ::waitpid(pid, &status, bounded ? WNOHANG : 0);
        if (done == pid) {
            return status;
        }
        // An interrupted wait (EINTR) is no failure: it falls through and the loop tries again.
        if (done < 0 && errno != EINTR) {
            return std::unexpected(errno_text("waitpid"));
        }
        if (done == 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                return std::unexpected("still running after " + std::to_string(allowed.count()) +
                                       " ms");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
}

std::expected<int, std::string> stop_child(pid_t pid, std::chrono::milliseconds grace) {
    if (pid <= 0) {
        return std::unexpected("no child to stop (pid " + std::to_string(pid) + ")");
    }
    if (::kill(pid, SIGTERM) != 0 && errno != ESRCH) {
        return std::unexpected(errno_text("kill"));
    }
    if (auto status = wait_for_child(pid, grace)) {
        return status;
    }
    // Sent to the pid we have not reaped yet, so it cannot be another process's.
    ::kill(pid, SIGKILL);
    // No limit here, since a process can neither catch nor ignore SIGKILL.
    return wait_for_child(pid);
}

}  // namespace base::testing
