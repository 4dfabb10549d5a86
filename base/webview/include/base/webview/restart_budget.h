#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>

namespace fenra::webview {

// How often, and how soon, a window's page is started again after its web process ended: a
// page that keeps ending its engine is not restarted in a loop, whether it ends at once or
// every half minute.
class RestartBudget {
  public:
    using Clock = std::chrono::steady_clock;

    // At most `ends` - 1 ends within `window` are restarted; the first at once, each one after
    // it `first_delay` doubled once more for every end before it in the window.
    RestartBudget(std::size_t ends, Clock::duration window, Clock::duration first_delay)
        : ends_(ends), window_(window), first_delay_(first_delay) {}

    // Notes an end of the engine at `now`. Answers how long to wait before loading the page
    // again, or nothing once this is the `ends`-th end within the last `window`: the page is
    // then not loaded again on its own.
    std::optional<Clock::duration> note_end(Clock::time_point now);
    // Forgets the ends so far (the person asked for the page again).
    void clear() { ended_.clear(); }

  private:
    std::size_t ends_;
    Clock::duration window_;
    Clock::duration first_delay_;
    std::deque<Clock::time_point> ended_;
};

// The fifth end of a window's engine within ten minutes, and it is not restarted on its own;
// the ones before wait 0, 1, 2 and 4 seconds.
inline constexpr std::size_t kEngineEndsBeforeNotice = 5;
inline constexpr std::chrono::minutes kEngineEndWindow{10};
inline constexpr std::chrono::seconds kFirstRestartDelay{1};

}  // namespace fenra::webview
