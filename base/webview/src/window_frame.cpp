// Knowing when a window's frame is there: the window manager frames a window only after it
// is shown, so its outer size read before then equals the inner size.
#include <base/webview/window.h>

#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <utility>

namespace fenra::webview {

namespace {

// How long to wait, after the window is mapped, for a window manager that says it reports
// frame extents to report this window's.
constexpr guint kFrameWaitMs = 2000;

GdkAtom frame_extents_atom() { return gdk_atom_intern_static_string("_NET_FRAME_EXTENTS"); }

// Whether the window manager promises _NET_FRAME_EXTENTS. Only an X11 window manager does;
// elsewhere the frame is known once the window is mapped.
bool manager_reports_frames(GdkWindow* window) {
#ifdef GDK_WINDOWING_X11
    if (GDK_IS_X11_DISPLAY(gdk_window_get_display(window))) {
        return gdk_x11_screen_supports_net_wm_hint(gdk_window_get_screen(window),
                                                   frame_extents_atom()) != FALSE;
    }
#endif
    (void)window;
    return false;
}

bool has_frame_extents(GdkWindow* window) {
    GdkAtom type = GDK_NONE;
    gint format = 0;
    gint length = 0;
    guchar* data = nullptr;
    const gboolean found = gdk_property_get(window, frame_extents_atom(), GDK_NONE, 0, 4, FALSE,
                                            &type, &format, &length, &data);
    g_free(data);
    return found != FALSE && length > 0;
}

}  // namespace

void Window::when_framed(std::function<void()> ready) {
    GtkWidget* widget = GTK_WIDGET(window_);
    if (!gtk_widget_get_visible(widget)) {
        ready();
        return;
    }
    on_framed_ = std::move(ready);
    // Property changes are not among the events GTK asks for on a window by default (on a
    // realised window this reaches its GdkWindow too).
    gtk_widget_add_events(widget, GDK_PROPERTY_CHANGE_MASK);
    g_signal_connect(window_, "map-event", G_CALLBACK(on_map_for_frame), this);
    g_signal_connect(window_, "property-notify-event", G_CALLBACK(on_frame_property), this);
}

gboolean Window::on_map_for_frame(GtkWidget* widget, GdkEvent*, gpointer self) {
    auto* window = static_cast<Window*>(self);
    g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(on_map_for_frame),
                                         self);
    GdkWindow* gdk_window = gtk_widget_get_window(widget);
    if (gdk_window != nullptr && manager_reports_frames(gdk_window) &&
        !has_frame_extents(gdk_window)) {
        window->frame_wait_source_ = g_timeout_add(kFrameWaitMs, on_frame_wait_over, self);
        return FALSE;
    }
    window->frame_known();
    return FALSE;
}

gboolean Window::on_frame_property(GtkWidget*, GdkEventProperty* event, gpointer self) {
    auto* window = static_cast<Window*>(self);
    if (event->atom == frame_extents_atom() && event->state == GDK_PROPERTY_NEW_VALUE &&
        window->frame_wait_source_ != 0) {
        window->frame_known();
    }
    return FALSE;
}

gboolean Window::on_frame_wait_over(gpointer self) {
    auto* window = static_cast<Window*>(self);
    window->frame_wait_source_ = 0;
    window->frame_known();
    return G_SOURCE_REMOVE;
}

void Window::frame_known() {
    if (frame_wait_source_ != 0) {
        g_source_remove(frame_wait_source_);
        frame_wait_source_ = 0;
    }
    g_signal_handlers_disconnect_by_func(window_, reinterpret_cast<gpointer>(on_map_for_frame),
                                         this);
    g_signal_handlers_disconnect_by_func(window_, reinterpret_cast<gpointer>(on_frame_property),
                                         this);
    // Called once: the hook is taken out before it runs.
    if (auto ready = std::exchange(on_framed_, nullptr)) {
        ready();
    }
}

}  // namespace fenra::webview
