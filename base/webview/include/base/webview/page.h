#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace fenra::webview {

// One page a window shows: its document from the commit of its load until the next load
// commits, its web process ends, or the window goes. What the page started and only the page
// can finish (an answer it awaits, a dialog it opened, a sign-in it waits for) has nobody to
// finish it once the page is gone: replies meant for it are dropped (see Responder), and work
// that asked to be told (when_gone) ends itself.
//
// `alive` may be read on any thread; everything else belongs to the GUI thread.
class Page : public std::enable_shared_from_this<Page> {
  public:
    class Watch;

    Page() = default;
    Page(const Page&) = delete;
    Page& operator=(const Page&) = delete;

    [[nodiscard]] bool alive() const noexcept { return alive_.load(); }

    // Calls `gone` once the page is gone, unless the watch it answers has been dropped by
    // then; at once for a page that is gone already. The page must be held by a shared_ptr.
    [[nodiscard]] Watch when_gone(std::function<void()> gone);

    // Marks the page gone and calls what waits for that, in the order it was asked for; a
    // call may drop the watch of one still to come, which is then not called. The window
    // that shows the page calls this; a second call does nothing.
    void end();

  private:
    void forget(std::uint64_t id) { waiting_.erase(id); }

    std::atomic<bool> alive_{true};
    std::uint64_t next_id_ = 0;
    std::map<std::uint64_t, std::function<void()>> waiting_;
};

// One when_gone call: dropping it before the page goes means the end is no longer wanted.
// Move-only; an empty watch (default or moved from) stands for nothing.
class Page::Watch {
  public:
    Watch() = default;
    Watch(Watch&& other) noexcept = default;
    Watch& operator=(Watch&& other) noexcept;
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;
    ~Watch() { release(); }

  private:
    friend class Page;
    Watch(std::shared_ptr<Page> page, std::uint64_t id) : page_(std::move(page)), id_(id) {}
    void release();

    std::shared_ptr<Page> page_;
    std::uint64_t id_ = 0;
};

}  // namespace fenra::webview
