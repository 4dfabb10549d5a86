#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace fenra::path_probe::detail {

// One mount's thread for the calls that may be held: a call that never comes back holds this
// thread alone, so one mount that stopped answering costs one thread. The thread ends after a
// while without work and starts again with the next.
class Lane : public std::enable_shared_from_this<Lane> {
  public:
    // Runs `work` on the lane's thread and waits for it at most `wait`. False when it did not
    // finish in time; from then on, until the call that held the thread comes back, every run
    // answers false at once. `work` that did not finish in time still runs when the mount comes
    // back, so it must own what it writes to.
    bool run(std::function<void()> work, std::chrono::milliseconds wait);

  private:
    struct Pending;
    void serve();

    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<Pending>> queue_;
    bool serving_ = false;  // a thread serves the queue
    bool held_ = false;     // a caller gave up waiting for the call in progress
};

// The lane of the mount at `point`, made on first use.
std::shared_ptr<Lane> lane_for(const std::string& point);

}  // namespace fenra::path_probe::detail
