/*
 * Delivers events to the page, both those that others emit and the window's own "resized" and
 * "focus". All of them pass through emit, which drops any event the page has not listened for and
 * runs a short script for the rest.
 */
#include <base/webview/window.h>

#include "physical_pixels.h"

namespace fenra::webview {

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
    // JSON text serves as the script's arguments, so quotes inside a value stay escaped. A page
    // without the host object ignores the call, and invalid UTF-8 in the payload is replaced
    // instead of throwing.
    const std::string script =
        "window.__HOST__&&window.__HOST__.__deliver(" + nlohmann::json(event).dump() + "," +
        payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ");";
    webkit_web_view_evaluate_javascript(view_.get(), script.c_str(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

gboolean Window::on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer self) {
    auto* window = static_cast<Window*>(self);
    const int scale = gtk_widget_get_scale_factor(widget);
    const PhysicalSize size{to_physical(event->width, scale), to_physical(event->height, scale)};
    // Moving a window also sends this signal, so only a changed size is emitted: 800 by 600 at
    // scale 2 goes out as 1600 by 1200.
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
