/*
 * Polls a condition every 10 ms until it holds or the deadline passes, so the condition must bear
 * repeated calls.
 */
#include <base/testing/eventually.h>

#include <chrono>
#include <thread>

namespace base::testing {

bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One last look, so that a change during the final sleep still counts.
    return condition();
}

}  // namespace base::testing
