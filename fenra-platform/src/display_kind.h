#pragma once

#include <gtk/gtk.h>

#include <cstring>

namespace fenra::platform {

// Whether `display` talks X11 (GdkX11Display, also under XWayland). Decided by the type's
// name so that no backend-specific symbol is needed to ask.
inline bool is_x11(GdkDisplay* display) {
    return display != nullptr && std::strstr(G_OBJECT_TYPE_NAME(display), "X11") != nullptr;
}

// Maximised (as GTK knows it) or fullscreen: a state in which the window has no corners to
// round, no edges to resize from and no shadow.
inline bool fills_screen(GtkWindow* window, GdkWindow* gdk_window) {
    return gtk_window_is_maximized(window) ||
           (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
}

}  // namespace fenra::platform
