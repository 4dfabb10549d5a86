#include <base/webview/window.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "engine_watch.h"

namespace fenra::webview {

namespace {

std::uint32_t to_physical(int logical, int scale) {
    return static_cast<std::uint32_t>(std::max(0, logical) * std::max(1, scale));
}

std::optional<Monitor> describe(GdkMonitor* monitor) {
    if (monitor == nullptr) {
        return std::nullopt;
    }
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    return Monitor{area.x * scale, area.y * scale, to_physical(area.width, scale),
                   to_physical(area.height, scale), static_cast<double>(scale)};
}

}  // namespace

std::optional<ResizeEdge> resize_edge_from_name(std::string_view name) {
    static constexpr std::pair<std::string_view, ResizeEdge> kEdges[] = {
        {"North", ResizeEdge::North},         {"NorthWest", ResizeEdge::NorthWest},
        {"NorthEast", ResizeEdge::NorthEast}, {"South", ResizeEdge::South},
        {"West", ResizeEdge::West},           {"East", ResizeEdge::East},
        {"SouthWest", ResizeEdge::SouthWest}, {"SouthEast", ResizeEdge::SouthEast},
    };
    for (const auto& [text, edge] : kEdges) {
        if (text == name) {
            return edge;
        }
    }
    return std::nullopt;
}

namespace {

GtkWidget* new_toplevel(GtkApplication* application) {
    return application != nullptr ? gtk_application_window_new(application)
                                  : gtk_window_new(GTK_WINDOW_TOPLEVEL);
}

// Settles once the page's ready promise has, whichever way it went (a page that fails its
// start is uncovered all the same); answers at once when the page has no such promise.
constexpr const char* kAwaitReady =
    "const ready = window[name];"
    "if (ready && typeof ready.then === 'function') { try { await ready; } catch (e) {} }"
    "return true;";

// What a person cannot see, they cannot have meant to press: while the page is covered its
// view takes no presses, keys, scrolling or touches.
gboolean refuse_input_while_covered(GtkWidget* /*unused*/, GdkEvent* event, gpointer /*unused*/) {
    switch (gdk_event_get_event_type(event)) {
        case GDK_BUTTON_PRESS:
        case GDK_2BUTTON_PRESS:
        case GDK_3BUTTON_PRESS:
        case GDK_BUTTON_RELEASE:
        case GDK_KEY_PRESS:
        case GDK_KEY_RELEASE:
        case GDK_SCROLL:
        case GDK_TOUCH_BEGIN:
        case GDK_TOUCH_UPDATE:
        case GDK_TOUCH_END:
            return TRUE;
        default:
            return FALSE;
    }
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
    engine_watch_ = std::make_unique<EngineWatch>(*this);
}

Window::~Window() {
    engine_watch_.reset();
    page_->end();
    if (cover_cap_ != 0) {
        g_source_remove(cover_cap_);
    }
    if (cover_wait_) {
        g_cancellable_cancel(cover_wait_.get());
    }
    // The widgets may outlive this wrapper for a moment during teardown.
    g_signal_handlers_disconnect_by_data(view_.get(), this);
    g_signal_handlers_disconnect_by_data(window_.get(), this);
}

void Window::load_page(std::string uri) {
    page_uri_ = std::move(uri);
    // Only the first load finds the window not shown yet; a reload after the engine ended
    // is not covered.
    if (reveal_pending_ && !ready_promise_.empty()) {
        cover_until_ready();
    }
    webkit_web_view_load_uri(view_.get(), page_uri_.c_str());
    if (reveal_pending_) {
        reveal();
    } else if (!gtk_widget_get_visible(GTK_WIDGET(window_.get()))) {
        gtk_widget_realize(GTK_WIDGET(window_.get()));
    }
}

// The window shows at once and its web view renders from the start, but what it draws is
// painted over with the window's background until the page is finished. Showing the window
// only then would be simpler, yet a web view first mapped after its page has rendered gets
// no new frames from the engine until some input arrives, and the engine then hands each
// pointer event to the page only when the next one comes: the first press on the caption
// reached the page with its release, too late to move the window.
void Window::cover_until_ready() {
    cover_draw_ = g_signal_connect_after(view_.get(), "draw", G_CALLBACK(on_cover_draw), this);
    g_signal_connect(view_.get(), "event", G_CALLBACK(refuse_input_while_covered), this);
    cover_cap_ = g_timeout_add(ready_cap_ms_, on_cover_cap, this);
    cover_wait_ = glib::GObjectPtr<GCancellable>::adopt(g_cancellable_new());
    cover_load_ = g_signal_connect(view_.get(), "load-changed", G_CALLBACK(on_cover_load), this);
}

gboolean Window::on_cover_draw(GtkWidget* view, cairo_t* cr, gpointer self) {
    auto* window = static_cast<Window*>(self);
    gtk_render_background(gtk_widget_get_style_context(GTK_WIDGET(window->window_.get())), cr, 0, 0,
                          gtk_widget_get_allocated_width(view),
                          gtk_widget_get_allocated_height(view));
    return FALSE;
}

// Once the page has loaded its module scripts have run, so the promise exists if the page
// makes one. Asked once: a later load (after the engine ended) is not covered.
void Window::on_cover_load(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
    auto* window = static_cast<Window*>(self);
    if (event != WEBKIT_LOAD_FINISHED) {
        return;
    }
    g_signal_handler_disconnect(view, std::exchange(window->cover_load_, 0));
    struct Job {
        Window* window;
        glib::GObjectPtr<GCancellable> cancellable;
    };
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "name", "s", window->ready_promise_.c_str());
    webkit_web_view_call_async_javascript_function(
        view, kAwaitReady, -1, g_variant_dict_end(&arguments), nullptr, nullptr,
        window->cover_wait_.get(),
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Job> job(static_cast<Job*>(data));
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                WEBKIT_WEB_VIEW(source), result, &error);
            if (value != nullptr) {
                g_object_unref(value);
            }
            g_clear_error(&error);  // a page whose script fails is uncovered all the same
            if (!g_cancellable_is_cancelled(job->cancellable.get())) {
                job->window->uncover();
            }
        },
        new Job{window, glib::GObjectPtr<GCancellable>::ref(window->cover_wait_.get())});
}

gboolean Window::on_cover_cap(gpointer self) {
    auto* window = static_cast<Window*>(self);
    window->cover_cap_ = 0;  // the source ends by returning G_SOURCE_REMOVE
    window->uncover();
    return G_SOURCE_REMOVE;
}

void Window::uncover() {
    if (cover_draw_ == 0) {
        return;
    }
    g_signal_handler_disconnect(view_.get(), std::exchange(cover_draw_, 0));
    g_signal_handlers_disconnect_by_func(
        view_.get(), reinterpret_cast<gpointer>(refuse_input_while_covered), this);
    if (cover_cap_ != 0) {
        g_source_remove(std::exchange(cover_cap_, 0));
    }
    if (cover_load_ != 0) {
        g_signal_handler_disconnect(view_.get(), std::exchange(cover_load_, 0));
    }
    gtk_widget_queue_draw(GTK_WIDGET(view_.get()));
}

void Window::reveal() {
    if (!reveal_pending_ || destroyed_) {
        return;
    }
    reveal_pending_ = false;
    gtk_widget_show_all(GTK_WIDGET(window_.get()));
    for (auto& ready : std::exchange(after_reveal_, {})) {
        webview::when_framed(window_.get(), std::move(ready));
    }
}

void Window::on_destroy(GtkWidget* /*unused*/, gpointer self) {
    auto* window = static_cast<Window*>(self);
    window->destroyed_ = true;
    window->after_reveal_.clear();
    if (window->cover_cap_ != 0) {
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
    static_cast<Window*>(self)->replace_page();
}

void Window::replace_page() {
    const std::shared_ptr<Page> gone = std::exchange(page_, std::make_shared<Page>());
    gone->end();
    if (page_gone_) {
        page_gone_(*this, *gone);
    }
}

double Window::scale_factor() const {
    return gtk_widget_get_scale_factor(GTK_WIDGET(window_.get()));
}

std::optional<PhysicalSize> Window::inner_size() const {
    if (!gtk_widget_get_realized(GTK_WIDGET(window_.get()))) {
        return std::nullopt;
    }
    int width = 0;
    int height = 0;
    gtk_window_get_size(window_.get(), &width, &height);
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_.get()));
    return PhysicalSize{to_physical(width, scale), to_physical(height, scale)};
}

std::optional<PhysicalSize> Window::outer_size() const {
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_.get()));
    if (gdk_window == nullptr) {
        return std::nullopt;
    }
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gdk_window, &frame);
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_.get()));
    return PhysicalSize{to_physical(frame.width, scale), to_physical(frame.height, scale)};
}

std::optional<Monitor> Window::current_monitor() const {
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_.get()));
    if (gdk_window == nullptr) {
        return std::nullopt;
    }
    return describe(
        gdk_display_get_monitor_at_window(gdk_window_get_display(gdk_window), gdk_window));
}

std::optional<Monitor> Window::primary_monitor() const {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_.get()));
    return describe(display == nullptr ? nullptr : gdk_display_get_primary_monitor(display));
}

void Window::when_framed(std::function<void()> ready) {
    if (reveal_pending_ && !destroyed_) {
        after_reveal_.push_back(std::move(ready));
        return;
    }
    webview::when_framed(window_.get(), std::move(ready));
}

void Window::set_inner_size(PhysicalSize size) {
    const int scale = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window_.get())));
    gtk_window_resize(window_.get(), std::max<int>(1, static_cast<int>(size.width) / scale),
                      std::max<int>(1, static_cast<int>(size.height) / scale));
}

void Window::set_outer_position(std::int32_t x, std::int32_t y) {
    const int scale = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window_.get())));
    gtk_window_move(window_.get(), x / scale, y / scale);
}

void Window::maximize() {
    gtk_window_maximize(window_.get());
}
void Window::minimize() {
    gtk_window_iconify(window_.get());
}

void Window::toggle_maximize() {
    if (gtk_window_is_maximized(window_.get())) {
        gtk_window_unmaximize(window_.get());
    } else {
        gtk_window_maximize(window_.get());
    }
}

bool Window::is_maximized() const {
    return gtk_window_is_maximized(window_.get()) != FALSE;
}

void Window::close() {
    gtk_window_close(window_.get());
}

bool Window::start_dragging() {
    if (!pressed_) {
        return false;
    }
    gtk_window_begin_move_drag(window_.get(), static_cast<gint>(pressed_->button), pressed_->root_x,
                               pressed_->root_y, pressed_->time);
    pressed_.reset();
    return true;
}

bool Window::start_resize_dragging(ResizeEdge edge) {
    if (!pressed_) {
        return false;
    }
    static constexpr GdkWindowEdge kGdkEdges[] = {
        GDK_WINDOW_EDGE_NORTH,      GDK_WINDOW_EDGE_NORTH_WEST, GDK_WINDOW_EDGE_NORTH_EAST,
        GDK_WINDOW_EDGE_SOUTH,      GDK_WINDOW_EDGE_WEST,       GDK_WINDOW_EDGE_EAST,
        GDK_WINDOW_EDGE_SOUTH_WEST, GDK_WINDOW_EDGE_SOUTH_EAST,
    };
    gtk_window_begin_resize_drag(window_.get(), kGdkEdges[static_cast<int>(edge)],
                                 static_cast<gint>(pressed_->button), pressed_->root_x,
                                 pressed_->root_y, pressed_->time);
    pressed_.reset();
    return true;
}

void Window::set_background_color(const std::array<std::uint8_t, 4>& rgba) {
    const GdkRGBA colour{rgba[0] / 255.0, rgba[1] / 255.0, rgba[2] / 255.0, rgba[3] / 255.0};
    webkit_web_view_set_background_color(view_.get(), &colour);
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

void Window::listen(const std::string& event) {
    listened_.insert(event);
}
void Window::unlisten(const std::string& event) {
    listened_.erase(event);
}

void Window::emit(const std::string& event, const nlohmann::json& payload) {
    if (!listened_.contains(event)) {
        return;
    }
    const std::string script =
        "window.__HOST__&&window.__HOST__.__deliver(" + nlohmann::json(event).dump() + "," +
        payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ");";
    webkit_web_view_evaluate_javascript(view_.get(), script.c_str(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

void Window::snapshot_png(const std::string& path,
                          std::function<void(std::optional<std::string>)> done) {
    struct Job {
        std::string path;
        std::function<void(std::optional<std::string>)> done;
    };
    auto* pending = new Job{path, std::move(done)};
    webkit_web_view_get_snapshot(
        view_.get(), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Job> job(static_cast<Job*>(data));
            GError* error = nullptr;
            cairo_surface_t* surface =
                webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (surface == nullptr) {
                std::string text = error != nullptr ? error->message : "no snapshot";
                g_clear_error(&error);
                job->done(text);
                return;
            }
            const cairo_status_t status = cairo_surface_write_to_png(surface, job->path.c_str());
            cairo_surface_destroy(surface);
            if (status != CAIRO_STATUS_SUCCESS) {
                job->done(cairo_status_to_string(status));
                return;
            }
            job->done(std::nullopt);
        },
        pending);
}

gboolean Window::on_button_press(GtkWidget* /*unused*/, GdkEventButton* event, gpointer self) {
    if (event->type == GDK_BUTTON_PRESS) {
        static_cast<Window*>(self)->pressed_ =
            Press{event->button, static_cast<gint>(event->x_root), static_cast<gint>(event->y_root),
                  event->time};
    }
    return FALSE;
}

gboolean Window::on_button_release(GtkWidget* /*unused*/, GdkEventButton* /*unused*/,
                                   gpointer self) {
    static_cast<Window*>(self)->pressed_.reset();
    return FALSE;
}

gboolean Window::on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer self) {
    auto* window = static_cast<Window*>(self);
    const int scale = gtk_widget_get_scale_factor(widget);
    const PhysicalSize size{to_physical(event->width, scale), to_physical(event->height, scale)};
    if (size != window->last_size_) {
        window->last_size_ = size;
        window->emit("resized", {{"width", size.width}, {"height", size.height}});
    }
    return FALSE;
}

void Window::on_active_changed(GObject* object, GParamSpec* /*unused*/, gpointer self) {
    static_cast<Window*>(self)->emit("focus", gtk_window_is_active(GTK_WINDOW(object)) != FALSE);
}

}  // namespace fenra::webview
