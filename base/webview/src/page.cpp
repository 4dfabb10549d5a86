#include <base/webview/page.h>

#include <utility>

namespace fenra::webview {

Page::Watch Page::when_gone(std::function<void()> gone) {
    if (!alive()) {
        gone();
        return {};
    }
    const std::uint64_t id = next_id_++;
    waiting_.emplace(id, std::move(gone));
    return {shared_from_this(), id};
}

void Page::end() {
    alive_.store(false);
    // One at a time, each taken out before it runs: a call that drops a later watch (or asks
    // for another) finds the list as it now is.
    while (!waiting_.empty()) {
        auto first = waiting_.begin();
        std::function<void()> gone = std::move(first->second);
        waiting_.erase(first);
        gone();
    }
}

Page::Watch& Page::Watch::operator=(Watch&& other) noexcept {
    if (this != &other) {
        release();
        page_ = std::move(other.page_);
        id_ = other.id_;
    }
    return *this;
}

void Page::Watch::release() {
    if (page_) {
        std::exchange(page_, nullptr)->forget(id_);
    }
}

}  // namespace fenra::webview
