#pragma once

#include <base/glib/gobject_ptr.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <vector>

namespace fenra::webview {

// The one wait for a window's first page to be ready. Once that page has loaded its module
// scripts have run, so its ready promise (WindowConfig::ready_promise) exists if the page
// makes one; the page is then asked to await it, and however it settles, or when there is
// no such promise, the page is ready. Only the first load counts: a page loaded again after
// its engine ended is not waited for. The page is asked once, and only when somebody waits.
// Destroying the wait cancels it: what still waits is dropped unrun.
class ReadyWait {
  public:
    // `view` must outlive the wait.
    ReadyWait(WebKitWebView* view, std::string promise);
    ~ReadyWait();
    ReadyWait(const ReadyWait&) = delete;
    ReadyWait& operator=(const ReadyWait&) = delete;

    // Calls `settled` once the ready promise has settled; at once when it has.
    void when_settled(std::function<void()> settled);
    // Calls `painted` once the promise has settled, the page's fonts have loaded and the
    // engine has drawn two frames since: the page as it is first seen.
    void when_painted(std::function<void()> painted);

  private:
    static void on_load(WebKitWebView*, WebKitLoadEvent, gpointer self);
    void ask_page();
    void settle();

    WebKitWebView* view_;
    std::string promise_;
    gulong load_ = 0;
    bool loaded_ = false;
    bool asked_ = false;
    bool settled_ = false;
    std::vector<std::function<void()>> waiting_;
    glib::GObjectPtr<GCancellable> cancellable_ =
        glib::GObjectPtr<GCancellable>::adopt(g_cancellable_new());
};

}  // namespace fenra::webview
