/*
 * Runs submitted jobs on detached threads that share one queue, one mutex and a count of living
 * workers. `submit` queues a job and, when too few workers are idle, starts another; each worker
 * loops, taking jobs until it finds none after a stop or an idle timeout. The destructor and
 * `stop_within` both set `stopping_`, wake everyone and wait for the count to reach zero.
 */
#include <base/runtime/thread_pool.h>
#include <pthread.h>

#include <algorithm>

namespace fenra::runtime {

ThreadPool::ThreadPool(Options options) : options_(std::move(options)) {
    options_.max_threads = std::max(options_.max_threads, options_.min_threads);
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < options_.min_threads; ++i) {
        start_worker_locked(true);
    }
}

ThreadPool::~ThreadPool() {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    wake_.notify_all();
    all_exited_.wait(lock, [this] { return threads_ == 0; });
}

bool ThreadPool::stop_within(std::chrono::milliseconds grace) {
    std::deque<std::function<void()>> dropped;
    std::unique_lock lock(mutex_);
    stopping_ = true;
    dropped.swap(queue_);
    wake_.notify_all();
    const bool ended = all_exited_.wait_for(lock, grace, [this] { return threads_ == 0; });
    lock.unlock();
    // `dropped` goes here, outside the lock: a job's captures may do work when destroyed.
    return ended;
}

void ThreadPool::submit(std::function<void()> job) {
    std::lock_guard lock(mutex_);
    if (stopping_) {
        return;
    }
    queue_.push_back(std::move(job));
    // A woken worker stays in `idle_` until it gets the lock, so the count is compared with the
    // queue, not with zero: one idle worker and two queued jobs start another thread.
    if (idle_ < queue_.size() && threads_ < options_.max_threads) {
        start_worker_locked(false);
    }
    wake_.notify_one();
}

std::size_t ThreadPool::thread_count() const {
    std::lock_guard lock(mutex_);
    return threads_;
}

void ThreadPool::start_worker_locked(bool permanent) {
    // Counted before the thread runs, so a shutdown cannot see zero while a worker is still
    // starting.
    ++threads_;
    // Workers are detached and counted instead of joined, so that an idle extra can
    // leave on its own; the destructor waits for the count to reach zero.
    std::thread([this, permanent] { worker_loop(permanent); }).detach();
}

void ThreadPool::worker_loop(bool permanent) {
    // Linux refuses thread names longer than 15 characters, so the name is cut.
    pthread_setname_np(pthread_self(), options_.name.substr(0, 15).c_str());
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        bool has_work = false;
        if (permanent) {
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            has_work = !queue_.empty();
        } else {
            has_work = wake_.wait_for(lock, options_.idle_timeout, [this] {
                return stopping_ || !queue_.empty();
            }) && !queue_.empty();
        }
        --idle_;
        if (!has_work) {
            break;
        }
        auto job = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        job();
        lock.lock();
    }
    // Notifying under the lock keeps the destructor from finishing, and destroying `all_exited_`,
    // during the call.
    if (--threads_ == 0) {
        all_exited_.notify_all();
    }
}

}  // namespace fenra::runtime
