#include <hub/pending_sign_in.h>

#include <utility>

namespace fenra::hub {

void PendingSignIn::end(std::optional<Attempt> attempt) {
    if (attempt) {
        attempt->stop.stop();
        // A parked listener closes as the attempt goes.
    }
}

bool PendingSignIn::park(account::Listener listener, std::string state,
                         std::shared_ptr<const webview::Page> page) {
    std::optional<Attempt> previous;
    bool begun = false;
    {
        const std::lock_guard lock(mutex_);
        previous = std::exchange(newest_, std::nullopt);
        // Asked under the lock: a page that goes after this is ended by end_page, which waits
        // for the lock; one gone before it never gets an attempt.
        if (!closed_ && page != nullptr && page->alive()) {
            account::StopHandle stop = listener.stop_handle();
            newest_.emplace(
                Attempt{std::move(state), std::move(page), std::move(stop), std::move(listener)});
            begun = true;
        }
    }
    end(std::move(previous));
    return begun;  // a listener that was not parked closes with the argument, outside the lock
}

std::optional<account::Listener> PendingSignIn::take(std::string_view state) {
    const std::lock_guard lock(mutex_);
    if (!newest_ || newest_->state != state) {
        return std::nullopt;
    }
    return std::exchange(newest_->parked, std::nullopt);
}

void PendingSignIn::cancel_all() {
    std::optional<Attempt> ended;
    {
        const std::lock_guard lock(mutex_);
        ended = std::exchange(newest_, std::nullopt);
    }
    end(std::move(ended));
}

void PendingSignIn::end_page(const webview::Page& page) {
    std::optional<Attempt> ended;
    {
        const std::lock_guard lock(mutex_);
        if (newest_ && newest_->page.get() == &page) {
            ended = std::exchange(newest_, std::nullopt);
        }
    }
    end(std::move(ended));
}

void PendingSignIn::close() {
    {
        const std::lock_guard lock(mutex_);
        closed_ = true;
    }
    cancel_all();
}

}  // namespace fenra::hub
