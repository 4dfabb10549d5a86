#include "lane.h"

#include <map>
#include <system_error>
#include <thread>

namespace fenra::path_probe::detail {
namespace {

// How long a lane's thread waits for more work before it ends.
constexpr std::chrono::seconds kIdle{30};

}  // namespace

struct Lane::Pending {
    std::function<void()> work;
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
};

bool Lane::run(std::function<void()> work, std::chrono::milliseconds wait) {
    auto pending = std::make_shared<Pending>();
    pending->work = std::move(work);
    {
        const std::lock_guard guard(lock_);
        if (held_) {
            return false;
        }
        queue_.push_back(pending);
        if (serving_) {
            wake_.notify_one();
        } else {
            try {
                std::thread([lane = shared_from_this()] { lane->serve(); }).detach();
                serving_ = true;
            } catch (const std::system_error&) {
                // No thread to be had: nothing will answer this call.
                queue_.pop_back();
                return false;
            }
        }
    }
    {
        std::unique_lock waiting(pending->lock);
        if (pending->finished.wait_for(waiting, wait, [&] { return pending->done; })) {
            return true;
        }
    }
    // Under the lane's lock, as `done` is set: a call that came back meanwhile has cleared
    // `held_` already, so it must not be set again.
    const std::lock_guard guard(lock_);
    const std::lock_guard finished(pending->lock);
    if (pending->done) {
        return true;
    }
    held_ = true;
    return false;
}

void Lane::serve() {
    std::unique_lock guard(lock_);
    while (true) {
        if (!wake_.wait_for(guard, kIdle, [&] { return !queue_.empty(); })) {
            serving_ = false;
            return;
        }
        const std::shared_ptr<Pending> pending = std::move(queue_.front());
        queue_.pop_front();
        guard.unlock();
        pending->work();
        guard.lock();
        held_ = false;
        {
            const std::lock_guard finished(pending->lock);
            pending->done = true;
        }
        pending->finished.notify_all();
    }
}

std::shared_ptr<Lane> lane_for(const std::string& point) {
    // A thread still held by a mount keeps its own lane alive, as does a caller waiting on it.
    static std::mutex lock;
    static std::map<std::string, std::shared_ptr<Lane>, std::less<>> lanes;
    const std::lock_guard guard(lock);
    auto& lane = lanes[point];
    if (!lane) {
        lane = std::make_shared<Lane>();
    }
    return lane;
}

}  // namespace fenra::path_probe::detail
