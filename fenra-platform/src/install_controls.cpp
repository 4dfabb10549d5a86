#include <fenra/platform/caption.h>
#include <fenra/platform/shadow.h>

#include "display_kind.h"
#include "resize_handles.h"

namespace fenra::platform::caption {

namespace {

gboolean reshape(GtkWidget* window, GdkEvent* /*event*/, gpointer /*data*/) {
    round_window::apply(GTK_WINDOW(window));
    return FALSE;
}

}  // namespace

void install_controls(GtkWindow* window) {
    if (GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window))) {
        if (is_x11(gdk_window_get_display(gdk_window))) {
            // Left "decorated" so that GTK does not draw a client-side frame of its own;
            // the window manager is asked for none of its decorations instead.
            gtk_window_set_decorated(window, TRUE);
            gdk_window_set_decorations(gdk_window, GdkWMDecoration{});
        } else {
            gtk_window_set_decorated(window, FALSE);
        }
    }
    round_window::apply(window);
    g_signal_connect(window, "configure-event", G_CALLBACK(reshape), nullptr);
    g_signal_connect(window, "window-state-event", G_CALLBACK(reshape), nullptr);
    shadow::install(window);
    native_resize_handles::install(window);
}

}  // namespace fenra::platform::caption
