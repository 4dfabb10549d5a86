/*
 * Joins a GTK window and a web view, and follows the life of the page they show. Construction
 * applies the configuration and connects the signals; load_page then starts the load and shows the
 * window, or only realizes a hidden one. A page ends when a new document is committed, when its
 * web process ends or when the window is destroyed, and all three go through replace_page. The
 * signal handlers hold a bare pointer to this object, so the destructor has to disconnect them.
 */
#include <base/webview/window.h>

#include <cstdio>
#include <utility>

#include "engine_watch.h"
#include "ready_wait.h"

namespace fenra::webview {

namespace {

// An application window is tied to its application, which keeps running as long as it has one. A
// plain top-level window does not hold an application open.
GtkWidget* new_toplevel(GtkApplication* application) {
    return application != nullptr ? gtk_application_window_new(application)
                                  : gtk_window_new(GTK_WINDOW_TOPLEVEL);
}

}  // namespace

Window::Window(const WindowConfig& config, glib::GObjectPtr<WebKitWebView> view,
               GtkApplication* application)
    // GTK keeps a top-level window alive until it is destroyed; this is a reference of our own.
    : label_(config.label),
      window_(glib::GObjectPtr<GtkWindow>::ref(GTK_WINDOW(new_toplevel(application)))),
      view_(std::move(view)),
      ready_promise_(config.ready_promise),
      ready_cap_ms_(config.ready_cap_ms),
      reveal_pending_(config.visible) {
    GtkWindow* window = window_.get();
    gtk_window_set_title(window, config.title.c_str());
    gtk_window_set_default_size(window, config.inner_size.width, config.inner_size.height);
    gtk_window_set_resizable(window, config.resizable);
    gtk_window_set_deletable(window, config.closable);
    gtk_window_set_decorated(window, config.decorations);

    // GTK reads only the fields whose hint bit is set, so a limit that is not configured may stay
    // zero without meaning a size of zero.
    GdkGeometry geometry{};
    int hints = 0;
    if (config.min_inner_size) {
        geometry.min_width = config.min_inner_size->width;
        geometry.min_height = config.min_inner_size->height;
        hints |= GDK_HINT_MIN_SIZE;
    }
    if (config.max_inner_size) {
        geometry.max_width = config.max_inner_size->width;
        geometry.max_height = config.max_inner_size->height;
        hints |= GDK_HINT_MAX_SIZE;
    }
    if (hints != 0) {
        gtk_window_set_geometry_hints(window, nullptr, &geometry,
                                      static_cast<GdkWindowHints>(hints));
    }

    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view_.get()));
    g_signal_connect(view_.get(), "button-press-event", G_CALLBACK(on_button_press), this);
    g_signal_connect(view_.get(), "button-release-event", G_CALLBACK(on_button_release), this);
    g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), this);
    g_signal_connect(window, "notify::is-active", G_CALLBACK(on_active_changed), this);
    g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), this);
    // Before the engine watch's own handler: the page is over before it is loaded again.
    g_signal_connect(view_.get(), "load-changed", G_CALLBACK(on_load_committed), this);
    g_signal_connect(view_.get(), "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                     this);
    ready_wait_ = std::make_unique<ReadyWait>(view_.get(), ready_promise_);
    // GObject runs handlers in the order they were connected, so this has to come after the
    // connections above.
    engine_watch_ = std::make_unique<EngineWatch>(*this);
}

Window::~Window() {
    // Both helpers were given this window or its view, so they go while those are still whole.
    engine_watch_.reset();
    ready_wait_.reset();
    // Ended directly and not through replace_page: those waiting on the page are told, but
    // page_gone_ is not called and no new page is made.
    page_->end();
    if (cover_cap_ != 0) {
        g_source_remove(cover_cap_);
    }
    g_cancellable_cancel(snapshots_.get());
    // The widgets may outlive this wrapper for a moment during teardown.
    g_signal_handlers_disconnect_by_data(view_.get(), this);
    g_signal_handlers_disconnect_by_data(window_.get(), this);
}

void Window::load_page(std::string uri) {
    page_uri_ = std::move(uri);
    // Only the first load finds the window not shown yet; a reload after the engine ended
    // is not covered.
    if (reveal_pending_ && !ready_promise_.empty()) {
        // The cover has to be in place before the load starts and the window shows, or unfinished
        // frames would be seen.
        cover_until_ready();
    }
    webkit_web_view_load_uri(view_.get(), page_uri_.c_str());
    // A window that is already visible takes neither branch on a later load. One configured as
    // hidden is realized, which gives it its native window without putting it on the screen.
    if (reveal_pending_) {
        reveal();
    } else if (!gtk_widget_get_visible(GTK_WIDGET(window_.get()))) {
        gtk_widget_realize(GTK_WIDGET(window_.get()));
    }
}

void Window::when_ready(std::function<void()> ready) {
    ready_wait_->when_painted(std::move(ready));
}

void Window::reveal() {
    if (!reveal_pending_ || destroyed_) {
        return;
    }
    // Cleared before the loop: a when_framed call made from inside it then goes straight to the
    // window, not into a list that has already been taken.
    reveal_pending_ = false;
    gtk_widget_show_all(GTK_WIDGET(window_.get()));
    for (auto& ready : std::exchange(after_reveal_, {})) {
        webview::when_framed(window_.get(), std::move(ready));
    }
}

void Window::when_framed(std::function<void()> ready) {
    // A window not yet revealed has no frame to wait for, so the call is kept for reveal(). A
    // window configured as hidden starts without the flag and is waited on directly.
    if (reveal_pending_ && !destroyed_) {
        after_reveal_.push_back(std::move(ready));
        return;
    }
    webview::when_framed(window_.get(), std::move(ready));
}

// GTK may destroy the widget while this object still holds its reference, so the flag records that
// the window is over. Calls still waiting for the reveal are dropped unrun.
void Window::on_destroy(GtkWidget* /*unused*/, gpointer self) {
    auto* window = static_cast<Window*>(self);
    window->destroyed_ = true;
    window->after_reveal_.clear();
    if (window->cover_cap_ != 0) {
        // The id is zeroed along with the removal, so the destructor does not remove the same
        // source again.
        g_source_remove(std::exchange(window->cover_cap_, 0));
    }
    window->replace_page();
}

// From the commit on, the view shows the new document: the one before is gone, whatever it
// was still waiting for. A page's own scripts run only after its commit, so every request
// the new page sends is counted towards it.
void Window::on_load_committed(WebKitWebView* /*unused*/, WebKitLoadEvent event, gpointer self) {
    if (event == WEBKIT_LOAD_COMMITTED) {
        static_cast<Window*>(self)->replace_page();
    }
}

void Window::on_web_process_terminated(WebKitWebView* /*unused*/,
                                       WebKitWebProcessTerminationReason /*unused*/,
                                       gpointer self) {
    // If a load follows, its commit replaces the page again, so the one made here only stands for
    // the time between.
    static_cast<Window*>(self)->replace_page();
}

void Window::replace_page() {
    // The new page is in place before the old one's waiting calls run, so none of them finds the
    // dead page as the current one. The local pointer keeps the old page alive until page_gone_
    // has had it.
    const std::shared_ptr<Page> gone = std::exchange(page_, std::make_shared<Page>());
    gone->end();
    if (page_gone_) {
        page_gone_(*this, *gone);
    }
}

void Window::close() {
    // Asks for the close as the window's own close button would, so a delete-event handler can
    // still keep the window open.
    gtk_window_close(window_.get());
}

void Window::set_background_color(const std::array<std::uint8_t, 4>& rgba) {
    const GdkRGBA colour{rgba[0] / 255.0, rgba[1] / 255.0, rgba[2] / 255.0, rgba[3] / 255.0};
    webkit_web_view_set_background_color(view_.get(), &colour);
    // One provider is added on the first call and reloaded on later ones, so they do not pile up
    // on the window. The window needs the colour as well as the view, because the cover paints the
    // window's background over an unfinished page.
    if (!background_css_) {
        background_css_ = glib::GObjectPtr<GtkCssProvider>::adopt(gtk_css_provider_new());
        gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window_.get())),
                                       GTK_STYLE_PROVIDER(background_css_.get()),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    char css[96];
    std::snprintf(css, sizeof css, "window { background-color: rgba(%u,%u,%u,%.4f); }",
                  unsigned{rgba[0]}, unsigned{rgba[1]}, unsigned{rgba[2]}, rgba[3] / 255.0);
    gtk_css_provider_load_from_data(background_css_.get(), css, -1, nullptr);
}

}  // namespace fenra::webview
