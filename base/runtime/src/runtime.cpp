#include <base/runtime/runtime.h>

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

void Runtime::spawn(std::function<void()> task) { tasks_.submit(std::move(task)); }

void Runtime::spawn_blocking(std::function<void()> job) { blocking_.submit(std::move(job)); }

}  // namespace fenra::runtime
