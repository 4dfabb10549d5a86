#include "resize_handles.h"

#include <base/glib/callback_data.h>
#include <fenra/platform/caption.h>

#include <cmath>
#include <limits>
#include <memory>

#include "display_kind.h"
#include "weak_window.h"

namespace fenra::platform::caption::native_resize_handles {

namespace {

constexpr double kEdgeBand = 6;
constexpr double kCornerReach = 14;

using GesturePtr = glib::GObjectPtr<GtkGesture>;

gint to_root_coordinate(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    constexpr double kMin = std::numeric_limits<gint>::min();
    constexpr double kMax = std::numeric_limits<gint>::max();
    return static_cast<gint>(std::clamp(std::trunc(value), kMin, kMax));
}

void on_pressed(GtkGestureMultiPress* gesture, gint /*n_press*/, gdouble x, gdouble y,
                gpointer data) {
    const glib::GObjectPtr<GtkWindow> held = static_cast<WeakWindow*>(data)->get();
    GtkWindow* window = held.get();
    if (window == nullptr || !gtk_window_get_resizable(window)) {
        return;
    }
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
    if (gdk_window == nullptr || fills_screen(window, gdk_window)) {
        return;
    }
    const int width = gtk_widget_get_allocated_width(GTK_WIDGET(window));
    const int height = gtk_widget_get_allocated_height(GTK_WIDGET(window));
    const auto edge = edge_at(x, y, width, height);
    if (!edge) {
        return;
    }
    GdkEventSequence* sequence =
        gtk_gesture_single_get_current_sequence(GTK_GESTURE_SINGLE(gesture));
    const GdkEvent* event = gtk_gesture_get_last_event(GTK_GESTURE(gesture), sequence);
    gdouble root_x = 0;
    gdouble root_y = 0;
    if (event == nullptr || !gdk_event_get_root_coords(event, &root_x, &root_y)) {
        return;
    }
    // Claimed, the press goes no further: the page under the edge never sees it.
    gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
    gtk_window_begin_resize_drag(window, *edge, 1, to_root_coordinate(root_x),
                                 to_root_coordinate(root_y), gdk_event_get_time(event));
}

void on_destroy(GtkWidget* /*window*/, gpointer data) {
    GtkGesture* gesture = static_cast<GesturePtr*>(data)->get();
    // A press that began a resize never sees its release (the resize grabs the pointer), so
    // its sequence is still held. Denying a held sequence here makes GTK update the dying
    // window's sequence state, which crashes; the sequences are dropped first.
    gtk_event_controller_reset(GTK_EVENT_CONTROLLER(gesture));
    gtk_gesture_set_state(gesture, GTK_EVENT_SEQUENCE_DENIED);
}

}  // namespace

std::optional<GdkWindowEdge> edge_at(double x, double y, int width, int height) {
    const double w = width;
    const double h = height;
    if (x >= kEdgeBand && y >= kEdgeBand && x < w - kEdgeBand && y < h - kEdgeBand) {
        return std::nullopt;
    }
    const bool left = x < kCornerReach;
    const bool right = !left && x >= w - kCornerReach;
    const bool top = y < kCornerReach;
    const bool bottom = !top && y >= h - kCornerReach;
    if (left && top) {
        return GDK_WINDOW_EDGE_NORTH_WEST;
    }
    if (left && bottom) {
        return GDK_WINDOW_EDGE_SOUTH_WEST;
    }
    if (left) {
        return GDK_WINDOW_EDGE_WEST;
    }
    if (right && top) {
        return GDK_WINDOW_EDGE_NORTH_EAST;
    }
    if (right && bottom) {
        return GDK_WINDOW_EDGE_SOUTH_EAST;
    }
    if (right) {
        return GDK_WINDOW_EDGE_EAST;
    }
    if (top) {
        return GDK_WINDOW_EDGE_NORTH;
    }
    if (bottom) {
        return GDK_WINDOW_EDGE_SOUTH;
    }
    return std::nullopt;
}

void install(GtkWindow* window) {
    auto gesture = std::make_unique<GesturePtr>(
        GesturePtr::adopt(gtk_gesture_multi_press_new(GTK_WIDGET(window))));
    GtkGesture* pressed = gesture->get();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(pressed), 1);
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(pressed), GTK_PHASE_CAPTURE);

    // The press handler must not keep the window alive: the gesture outlives nothing but
    // the window's destroy handler, which holds the gesture's only reference.
    g_signal_connect_data(pressed, "pressed", G_CALLBACK(on_pressed),
                          glib::hand_over(std::make_unique<WeakWindow>(window)),
                          glib::free_closure_data<WeakWindow>, GConnectFlags{});
    g_signal_connect_data(window, "destroy", G_CALLBACK(on_destroy),
                          glib::hand_over(std::move(gesture)), glib::free_closure_data<GesturePtr>,
                          GConnectFlags{});
}

}  // namespace fenra::platform::caption::native_resize_handles
