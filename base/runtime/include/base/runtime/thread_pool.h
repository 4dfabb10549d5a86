#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fenra::runtime {

// A fixed or growing set of worker threads taking jobs from one queue.
//
// A fixed pool keeps `min_threads` workers for short tasks. A growing pool starts a new
// worker whenever every existing one is busy, up to `max_threads`, and lets idle extras
// go after `idle_timeout`; it exists for jobs that block (a network call, a 300-second
// wait) so that they never hold up short tasks.
//
// Jobs may be submitted from any thread. The destructor stops accepting jobs, lets
// the queued ones run, and joins every worker.
class ThreadPool {
  public:
    struct Options {
        std::string name;
        std::size_t min_threads = 1;
        std::size_t max_threads = 1;
        std::chrono::milliseconds idle_timeout{10'000};
    };

    explicit ThreadPool(Options options);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    void submit(std::function<void()> job);

    // Stops taking jobs, drops the queued ones unrun, and waits up to `grace` for the running
    // ones to end. True when every worker has gone; false when some job still runs, and then
    // the pool must outlive it (it is never destroyed: the process is about to end).
    bool stop_within(std::chrono::milliseconds grace);

    // Threads alive right now; for tests and diagnostics.
    std::size_t thread_count() const;

  private:
    void worker_loop(bool permanent);
    void start_worker_locked(bool permanent);

    Options options_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable all_exited_;
    std::deque<std::function<void()>> queue_;
    std::size_t threads_ = 0;
    std::size_t idle_ = 0;
    bool stopping_ = false;
};

}  // namespace fenra::runtime
