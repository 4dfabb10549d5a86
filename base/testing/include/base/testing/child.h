#pragma once

// Waiting for and ending the processes a test starts, the one way every test does it: a wait
// that a signal does not cut short, a deadline where a test must not hang, and SIGKILL for a
// child that does not end on SIGTERM.

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <optional>
#include <string>

namespace base::testing {

// How a child ended, from its wait status: "exit status 3", "killed by Terminated".
std::string describe_wait_status(int status);

// Reaps the child `pid` once it has ended and answers its wait status. With a `limit`, gives up
// when the child is still running by then and leaves it running.
std::expected<int, std::string> wait_for_child(
    pid_t pid, std::optional<std::chrono::milliseconds> limit = std::nullopt);

// Ends the child `pid` and reaps it: SIGTERM, then SIGKILL when it is still running after
// `grace`. Answers its wait status. A pid of 0 or less names no child and is left alone.
std::expected<int, std::string> stop_child(
    pid_t pid, std::chrono::milliseconds grace = std::chrono::seconds(5));

}  // namespace base::testing
