#include <base/runtime/runtime.h>

#include <algorithm>
#include <chrono>

namespace fenra::runtime {

namespace {
// Two task workers match the machines the hub runs on; tasks are short by contract.
constexpr std::size_t kTaskThreads = 2;
// Enough for every blocking command the page can have in flight at once.
constexpr std::size_t kMaxBlockingThreads = 64;
}  // namespace

Runtime::Runtime()
    : blocking_({.name = "fo-blocking",
                 .min_threads = 0,
                 .max_threads = kMaxBlockingThreads,
                 .idle_timeout = std::chrono::seconds(10)}),
      tasks_({.name = "fo-task", .min_threads = kTaskThreads, .max_threads = kTaskThreads}) {}

bool Runtime::stop_within(std::chrono::milliseconds grace) {
    const auto until = std::chrono::steady_clock::now() + grace;
    // Tasks first: a task may still be handing work to the blocking pool.
    const bool tasks_ended = tasks_.stop_within(grace);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    const bool blocking_ended = blocking_.stop_within(std::max(left, std::chrono::milliseconds(0)));
    return tasks_ended && blocking_ended;
}

void Runtime::spawn(std::function<void()> task) {
    tasks_.submit(std::move(task));
}

void Runtime::spawn_blocking(std::function<void()> job) {
    blocking_.submit(std::move(job));
}

}  // namespace fenra::runtime
