#include <base/webview/restart_budget.h>

#include <cstdint>

namespace fenra::webview {

std::optional<RestartBudget::Clock::duration> RestartBudget::note_end(Clock::time_point now) {
    while (!ended_.empty() && now - ended_.front() >= window_) {
        ended_.pop_front();
    }
    ended_.push_back(now);
    const std::size_t recent = ended_.size();
    if (recent >= ends_) {
        return std::nullopt;
    }
    if (recent == 1) {
        return Clock::duration::zero();
    }
    // Fewer than `ends_` ends, so the shift stays far below the width of the count.
    return first_delay_ * (std::int64_t{1} << (recent - 2));
}

}  // namespace fenra::webview
