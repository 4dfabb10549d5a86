/*
 * Lets a page move or resize its window as a title bar or border would. The page asks only after
 * it has received the press, so the button handlers keep the last press on the view, and the two
 * start methods hand it to GTK and then forget it. One press therefore starts at most one drag,
 * and with no press held they return false.
 */
#include <base/webview/window.h>

#include <utility>

namespace fenra::webview {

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

gboolean Window::on_button_press(GtkWidget* /*unused*/, GdkEventButton* event, gpointer self) {
    // A double click arrives as ordinary presses plus an extra GDK_2BUTTON_PRESS; the extra one is
    // not recorded.
    if (event->type == GDK_BUTTON_PRESS) {
        static_cast<Window*>(self)->pressed_ =
            Press{event->button, static_cast<gint>(event->x_root), static_cast<gint>(event->y_root),
                  event->time};
    }
    // FALSE lets the press travel on to the page, which decides whether to ask for a drag.
    return FALSE;
}

gboolean Window::on_button_release(GtkWidget* /*unused*/, GdkEventButton* /*unused*/,
                                   gpointer self) {
    // The release of any button forgets the press, even if another button made it.
    static_cast<Window*>(self)->pressed_.reset();
    return FALSE;
}

bool Window::start_dragging() {
    if (!pressed_) {
        return false;
    }
    gtk_window_begin_move_drag(window_.get(), static_cast<gint>(pressed_->button), pressed_->root_x,
                               pressed_->root_y, pressed_->time);
    // The window manager takes the pointer over for the drag, so the view may never see the
    // release that would clear this.
    pressed_.reset();
    return true;
}

bool Window::start_resize_dragging(ResizeEdge edge) {
    if (!pressed_) {
        return false;
    }
    // Indexed by the edge's numeric value, so the order here must follow that of ResizeEdge.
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

}  // namespace fenra::webview
