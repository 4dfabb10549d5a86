#pragma once

#include <base/glib/gobject_ptr.h>
#include <base/webview/config.h>
#include <base/webview/frame.h>
#include <base/webview/page.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace fenra::webview {

// A monitor's work area in physical pixels and its scale factor.
struct Monitor {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double scale = 1.0;
};

struct PhysicalSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};

enum class ResizeEdge { North, NorthWest, NorthEast, South, West, East, SouthWest, SouthEast };
std::optional<ResizeEdge> resize_edge_from_name(std::string_view name);

class EngineWatch;
class ReadyWait;

// One top-level window holding one web view. Lives on the GUI thread; every method must be
// called there. The GtkWindow holds the web view; this wrapper owns a reference to both, so it
// may outlive their destruction. The web view's page is loaded again when its web process
// ends (see engine_watch.h).
class Window {
  public:
    // With an application the window is one of its GtkApplicationWindows.
    Window(const WindowConfig& config, glib::GObjectPtr<WebKitWebView> view,
           GtkApplication* application = nullptr);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    const std::string& label() const { return label_; }
    GtkWindow* gtk_window() const { return window_.get(); }
    WebKitWebView* web_view() const { return view_.get(); }

    // The page shown now (see page.h): a new one each time a load commits or the web process
    // ends. Requests from the page are tagged with it.
    const std::shared_ptr<Page>& page() const { return page_; }
    // Called on the GUI thread each time a page of this window is gone, once its own
    // when_gone calls have run.
    void on_page_gone(std::function<void(Window&, const Page&)> hook) {
        page_gone_ = std::move(hook);
    }

    // Loads the window's page, the one it returns to after its web process ends, and shows a
    // visible window. The first time, the page is covered until its ready promise settles
    // (see WindowConfig::ready_promise).
    void load_page(std::string uri);
    const std::string& page_uri() const { return page_uri_; }
    // Shows a window that is meant to be visible, if it is not shown yet.
    void reveal();
    // Calls `ready` once the first page is finished as a person first sees it: its ready
    // promise has settled, whichever way (see WindowConfig::ready_promise; at once without
    // one), its fonts have loaded and two frames have been drawn since. The page is asked
    // once, however many wait; a window whose wrapper is gone calls nothing.
    void when_ready(std::function<void()> ready);

    // Geometry, in physical pixels. Empty when the window is not realised yet.
    std::optional<PhysicalSize> inner_size() const;
    std::optional<PhysicalSize> outer_size() const;
    std::optional<Monitor> current_monitor() const;
    std::optional<Monitor> primary_monitor() const;
    double scale_factor() const;

    // Calls `ready` once outer_size() counts the window manager's frame (see frame.h); for a
    // visible window still waiting for its page, once it has been shown.
    void when_framed(std::function<void()> ready);

    void set_inner_size(PhysicalSize size);
    void set_outer_position(std::int32_t x, std::int32_t y);
    void maximize();
    void minimize();
    void toggle_maximize();
    bool is_maximized() const;
    void close();
    // Starts an interactive move or resize with the mouse button the person is holding on
    // the page; false when no button is down.
    bool start_dragging();
    bool start_resize_dragging(ResizeEdge edge);
    void set_background_color(const std::array<std::uint8_t, 4>& rgba);

    // Page events. The page says which events it listens to; only those are sent.
    void listen(const std::string& event);
    void unlisten(const std::string& event);
    void emit(const std::string& event, const nlohmann::json& payload);

    // Renders what the web view shows now into a PNG file; `done` gets an error text or
    // nothing on success, unless the wrapper has gone by then.
    void snapshot_png(const std::string& path,
                      std::function<void(std::optional<std::string> error)> done);

  private:
    static gboolean on_button_press(GtkWidget*, GdkEventButton*, gpointer self);
    static gboolean on_button_release(GtkWidget*, GdkEventButton*, gpointer self);
    static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self);
    static void on_active_changed(GObject*, GParamSpec*, gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);
    static void on_load_committed(WebKitWebView*, WebKitLoadEvent, gpointer self);
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                          gpointer self);
    // Ends the page shown now and starts counting requests towards a new one.
    void replace_page();
    static gboolean on_cover_cap(gpointer self);
    static gboolean on_cover_draw(GtkWidget*, cairo_t*, gpointer self);
    void cover_until_ready();
    void uncover();

    std::string label_;
    // Owned, so that disconnecting in the destructor is safe after the widgets are destroyed.
    glib::GObjectPtr<GtkWindow> window_;
    glib::GObjectPtr<WebKitWebView> view_;
    glib::GObjectPtr<GtkCssProvider> background_css_;
    std::set<std::string> listened_;
    PhysicalSize last_size_{};

    // The press that a drag request continues from: WebKit consumes it, so we note it
    // as it passes on its way to the page.
    struct Press {
        guint button = 0;
        gint root_x = 0;
        gint root_y = 0;
        guint32 time = 0;
    };
    std::optional<Press> pressed_;

    std::string page_uri_;
    std::shared_ptr<Page> page_ = std::make_shared<Page>();
    std::function<void(Window&, const Page&)> page_gone_;
    std::string ready_promise_;
    unsigned ready_cap_ms_ = kReadyCapMs;
    // Meant to be visible, and not shown yet: its page is not loading yet.
    bool reveal_pending_ = false;
    bool destroyed_ = false;
    std::vector<std::function<void()>> after_reveal_;
    // The first page is covered until it is ready (see cover_until_ready).
    guint cover_cap_ = 0;
    gulong cover_draw_ = 0;
    // Cancelled when the wrapper goes: a snapshot still being taken then answers no one.
    glib::GObjectPtr<GCancellable> snapshots_ =
        glib::GObjectPtr<GCancellable>::adopt(g_cancellable_new());
    // After the handles above, which they use and disconnect from before they are released.
    std::unique_ptr<ReadyWait> ready_wait_;
    std::unique_ptr<EngineWatch> engine_watch_;
};

}  // namespace fenra::webview
