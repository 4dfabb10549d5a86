#pragma once

#include <base/runtime/thread_pool.h>

#include <functional>

namespace fenra::runtime {

// The asynchronous runtime that commands run on when they must not hold the GUI thread.
//
// `spawn` runs a short task on a small fixed pool. `spawn_blocking` runs work that may
// block for long (HTTPS, waiting for the browser's redirect) on a pool that grows with
// demand, so a blocked job never delays a short task. A task that needs blocking work
// hands it over with `spawn_blocking` and continues in the callback instead of waiting.
class Runtime {
  public:
    Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    void spawn(std::function<void()> task);
    void spawn_blocking(std::function<void()> job);

    // Stops both pools (ThreadPool::stop_within), sharing one `grace` between them. False
    // when a job still runs; the runtime must then never be destroyed.
    bool stop_within(std::chrono::milliseconds grace);

    ThreadPool& task_pool() { return tasks_; }
    ThreadPool& blocking_pool() { return blocking_; }

  private:
    ThreadPool blocking_;
    ThreadPool tasks_;
};

}  // namespace fenra::runtime
