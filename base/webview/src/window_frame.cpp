#include <base/glib/callback_data.h>
#include <base/webview/frame.h>
#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <memory>
#include <utility>

namespace fenra::webview {

namespace {

GdkAtom frame_extents_atom() {
    return gdk_atom_intern_static_string("_NET_FRAME_EXTENTS");
}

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
    g_autofree guchar* data = nullptr;
    const gboolean found = gdk_property_get(window, frame_extents_atom(), GDK_NONE, 0, 4, FALSE,
                                            &type, &format, &length, &data);
    return found != FALSE && length > 0;
}

// One wait for one window's frame. Its window's handlers hold it from its start, and
// whichever of them ends it (the window framed, or destroyed first) takes it back.
class FrameWait {
  public:
    FrameWait(GtkWindow* window, std::function<void()> ready)
        : window_(window), ready_(std::move(ready)) {}
    FrameWait(const FrameWait&) = delete;
    FrameWait& operator=(const FrameWait&) = delete;
    ~FrameWait() {
        if (timeout_ != 0) {
            g_source_remove(timeout_);
        }
        g_signal_handler_disconnect(window_, map_);
        g_signal_handler_disconnect(window_, property_);
        g_signal_handler_disconnect(window_, destroy_);
    }

    static void start(std::unique_ptr<FrameWait> wait) {
        GtkWindow* window = wait->window_;
        FrameWait* self = wait.get();
        gpointer held = glib::hand_over(std::move(wait));
        self->map_ = g_signal_connect(window, "map-event", G_CALLBACK(on_map), held);
        self->property_ =
            g_signal_connect(window, "property-notify-event", G_CALLBACK(on_property), held);
        self->destroy_ = g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), held);
    }

  private:
    void finish(bool framed) {
        auto ready = std::move(ready_);
        glib::take_back<FrameWait>(this).reset();
        if (framed) {
            ready();
        }
    }

    static gboolean on_map(GtkWidget* widget, GdkEvent* /*unused*/, gpointer data) {
        auto* self = static_cast<FrameWait*>(data);
        GdkWindow* gdk_window = gtk_widget_get_window(widget);
        if (self->timeout_ == 0 && gdk_window != nullptr && manager_reports_frames(gdk_window) &&
            !has_frame_extents(gdk_window)) {
            self->timeout_ = g_timeout_add(kFrameWaitMs, on_wait_over, self);
            return FALSE;
        }
        if (self->timeout_ == 0) {
            self->finish(true);
        }
        return FALSE;
    }

    static gboolean on_property(GtkWidget* /*unused*/, GdkEventProperty* event, gpointer data) {
        auto* self = static_cast<FrameWait*>(data);
        // Only once mapped: extents set before then are read when the map arrives.
        if (self->timeout_ != 0 && event->atom == frame_extents_atom() &&
            event->state == GDK_PROPERTY_NEW_VALUE) {
            self->finish(true);
        }
        return FALSE;
    }

    static gboolean on_wait_over(gpointer data) {
        auto* self = static_cast<FrameWait*>(data);
        self->timeout_ = 0;  // the source ends by returning G_SOURCE_REMOVE
        self->finish(true);
        return G_SOURCE_REMOVE;
    }

    static void on_destroy(GtkWidget* /*unused*/, gpointer data) {
        static_cast<FrameWait*>(data)->finish(false);
    }

    GtkWindow* window_;
    std::function<void()> ready_;
    gulong map_ = 0;
    gulong property_ = 0;
    gulong destroy_ = 0;
    guint timeout_ = 0;
};

}  // namespace

void when_framed(GtkWindow* window, std::function<void()> ready) {
    GtkWidget* widget = GTK_WIDGET(window);
    if (!gtk_widget_get_visible(widget)) {
        ready();
        return;
    }
    // Property changes are not among the events GTK asks for on a window by default (on a
    // realised window this reaches its GdkWindow too).
    gtk_widget_add_events(widget, GDK_PROPERTY_CHANGE_MASK);
    FrameWait::start(std::make_unique<FrameWait>(window, std::move(ready)));
}

}  // namespace fenra::webview
