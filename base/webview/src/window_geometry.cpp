/*
 * Translates between the logical pixels GTK works in and the physical pixels used by the callers
 * of these Window methods. Getters multiply by the integer scale factor and setters divide by it.
 * A size or monitor that needs a GdkWindow comes back empty until the widget has been realized.
 * Maximizing and minimizing are requests to the window system, so their effect may show only
 * later.
 */
#include <base/webview/window.h>

#include <algorithm>

#include "physical_pixels.h"

namespace fenra::webview {

namespace {

std::optional<Monitor> describe(GdkMonitor* monitor) {
    if (monitor == nullptr) {
        return std::nullopt;
    }
    // The work area leaves out panels and docks. It arrives in logical pixels, so at scale 2 an
    // origin of 1920 becomes 3840.
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    return Monitor{area.x * scale, area.y * scale, to_physical(area.width, scale),
                   to_physical(area.height, scale), static_cast<double>(scale)};
}

}  // namespace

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
    // The frame extents include the window manager's borders and title bar, which inner_size
    // leaves out.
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
    // GDK may know of no primary monitor; describe turns that null into an empty answer too.
    return describe(display == nullptr ? nullptr : gdk_display_get_primary_monitor(display));
}

void Window::set_inner_size(PhysicalSize size) {
    const int scale = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window_.get())));
    // Integer division rounds down: 801 physical pixels at scale 2 ask for 400 logical ones. GTK
    // requires a positive size, hence the floor of 1.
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
    // This reads the state GTK last heard of, so a second toggle made before the first has taken
    // effect repeats the same request.
    if (gtk_window_is_maximized(window_.get())) {
        gtk_window_unmaximize(window_.get());
    } else {
        gtk_window_maximize(window_.get());
    }
}

bool Window::is_maximized() const {
    return gtk_window_is_maximized(window_.get()) != FALSE;
}

}  // namespace fenra::webview
