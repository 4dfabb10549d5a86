#pragma once

#include <base/webview/restart_budget.h>
#include <base/webview/window.h>

namespace fenra::webview {

// How long a window's web process may go without answering before it is ended and its page
// started again.
inline constexpr unsigned kUnresponsiveGraceMs = 5000;

// Keeps one window's page alive. When its web process ends (it crashed, went over the
// memory limit, or was ended here after it stopped answering) the page is loaded again in a
// new process: what the person set lives in the settings file and the page's storage, so it
// comes back with it. What the ended page had started ended with it (see Window::page). A
// page that ends again soon is loaded again after a growing pause, and one that keeps ending
// its engine (RestartBudget) is not started again on its own: a short notice with "Reload"
// takes its place.
class EngineWatch {
  public:
    explicit EngineWatch(Window& window);
    ~EngineWatch();
    EngineWatch(const EngineWatch&) = delete;
    EngineWatch& operator=(const EngineWatch&) = delete;

  private:
    static void on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
    static void on_responsive_changed(GObject*, GParamSpec*, gpointer self);
    static gboolean on_unresponsive_too_long(gpointer self);
    static gboolean on_reload(gpointer self);
    void show_notice();
    void take_notice_down();

    Window& window_;
    RestartBudget budget_;
    guint unresponsive_timer_ = 0;
    // The pending reload: an idle source, or a timeout while the page is given a pause.
    guint reload_source_ = 0;
    bool closed_ = false;
    // Held by the window while shown, in the web view's place.
    GtkWidget* notice_ = nullptr;
};

}  // namespace fenra::webview
