#include <base/webview/restart_budget.h>

namespace fenra::webview {

bool RestartBudget::note_end(Clock::time_point now) {
    while (!ended_.empty() && now - ended_.front() >= window_) {
        ended_.pop_front();
    }
    ended_.push_back(now);
    return ended_.size() < ends_;
}

}  // namespace fenra::webview
