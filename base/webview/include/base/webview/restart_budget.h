#pragma once

#include <chrono>
#include <cstddef>
#include <deque>

namespace fenra::webview {

// How often a window's page may be started again after its web process ended: a page that
// keeps ending its engine is not restarted in a loop.
class RestartBudget {
  public:
    using Clock = std::chrono::steady_clock;

    RestartBudget(std::size_t ends, Clock::duration window) : ends_(ends), window_(window) {}

    // Notes an end of the engine at `now`; true while fewer than `ends` fell within the
    // last `window` (this one included), so the page may be loaded again.
    bool note_end(Clock::time_point now);
    // Forgets the ends so far (the person asked for the page again).
    void clear() { ended_.clear(); }

  private:
    std::size_t ends_;
    Clock::duration window_;
    std::deque<Clock::time_point> ended_;
};

// Three ends of a window's engine within a minute, and it is not restarted on its own.
inline constexpr std::size_t kEngineEndsBeforeNotice = 3;
inline constexpr std::chrono::seconds kEngineEndWindow{60};

}  // namespace fenra::webview
