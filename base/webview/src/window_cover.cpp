#include <base/webview/window.h>

#include <utility>

#include "ready_wait.h"

namespace fenra::webview {

namespace {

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
    ready_wait_->when_settled([this] { uncover(); });
}

gboolean Window::on_cover_draw(GtkWidget* view, cairo_t* cr, gpointer self) {
    auto* window = static_cast<Window*>(self);
    gtk_render_background(gtk_widget_get_style_context(GTK_WIDGET(window->window_.get())), cr, 0, 0,
                          gtk_widget_get_allocated_width(view),
                          gtk_widget_get_allocated_height(view));
    return FALSE;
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
    gtk_widget_queue_draw(GTK_WIDGET(view_.get()));
}

}  // namespace fenra::webview
