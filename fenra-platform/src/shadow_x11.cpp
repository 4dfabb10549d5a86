/*
 * Gives a window on X11 a shadow and keeps it current while the window exists. install opens a
 * connection of its own, checks that the compositor and the screen can use the shadow, publishes
 * once and only then connects the signal handlers. The handlers share one Cell, and a change of
 * focus, state, scale or theme leads to refresh on it. Destroying the window empties the Cell,
 * after which late handlers find nothing to do.
 */
#include <base/glib/callback_data.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <tuple>

#include "shadow_internal.h"
#include "weak_window.h"

namespace fenra::platform::shadow {

namespace {

// The window's shadow, shared by its handlers. Emptied when the window is destroyed.
struct Cell {
    std::optional<Shadow> shadow;
    // Guards against re-entry: a handler run from within a refresh returns at once.
    bool refreshing = false;
    // Borrowed, not owned; kept so that on_destroy can disconnect theme_handler.
    GtkSettings* settings = nullptr;
    gulong theme_handler = 0;
};
using CellPtr = std::shared_ptr<Cell>;

// What a handler that must not keep the window alive holds.
struct WeakTarget {
    WeakTarget(GtkWindow* target, CellPtr shared) : window(target), cell(std::move(shared)) {}
    WeakWindow window;
    CellPtr cell;
};

// Handlers discard refresh errors: the shadow published before stays.
void refresh(Cell& cell, GtkWindow* window) {
    if (!cell.shadow || cell.refreshing) {
        return;
    }
    cell.refreshing = true;
    std::ignore = cell.shadow->refresh(window);
    cell.refreshing = false;
}

// The strong reference taken here keeps the window alive for the whole refresh; a window already
// gone is skipped.
void refresh_weak(WeakTarget& target) {
    if (const glib::GObjectPtr<GtkWindow> window = target.window.get()) {
        refresh(*target.cell, window.get());
    }
}

void on_notify(GObject* window, GParamSpec* /*unused*/, gpointer data) {
    refresh(**static_cast<CellPtr*>(data), GTK_WINDOW(window));
}

gboolean on_state(GtkWidget* window, GdkEvent* /*unused*/, gpointer data) {
    // GTK's own idea of maximised is updated after this handler; refresh once it has been.
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer target) -> gboolean {
            // The idle call may run after the window is destroyed, hence a weak target with its
            // own share of the Cell.
            refresh_weak(*static_cast<WeakTarget*>(target));
            return G_SOURCE_REMOVE;
        },
        glib::hand_over(
            std::make_unique<WeakTarget>(GTK_WINDOW(window), *static_cast<CellPtr*>(data))),
        glib::free_data<WeakTarget>);
    return FALSE;
}

void on_theme(GObject* /*unused*/, GParamSpec* /*unused*/, gpointer data) {
    refresh_weak(*static_cast<WeakTarget*>(data));
}

// Clearing the fields makes a repeated destroy signal harmless. Resetting the shadow closes its X
// connection, and its pixmaps go with it.
void on_destroy(GtkWidget* /*unused*/, gpointer data) {
    Cell& cell = **static_cast<CellPtr*>(data);
    if (cell.settings != nullptr && cell.theme_handler != 0) {
        g_signal_handler_disconnect(cell.settings, cell.theme_handler);
    }
    cell.settings = nullptr;
    cell.theme_handler = 0;
    cell.shadow.reset();
}

// Each handler gets its own heap-allocated share of the Cell, deleted with the closure, so the
// Cell outlasts the handlers that use it.
void connect_cell(GtkWindow* window, const char* signal, GCallback handler, const CellPtr& cell) {
    g_signal_connect_data(window, signal, handler, glib::hand_over(std::make_unique<CellPtr>(cell)),
                          glib::free_closure_data<CellPtr>, GConnectFlags{});
}

// The 0 in the request has the server create a name it does not know yet, so nullopt means a
// failed request, not an unknown name.
std::optional<xcb_atom_t> intern(xcb_connection_t* c, const char* name) {
    xcb::Reply<xcb_generic_error_t> error;
    xcb_generic_error_t* raw_error = nullptr;
    xcb::Reply<xcb_intern_atom_reply_t> reply{xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), &raw_error)};
    error.reset(raw_error);
    if (!reply || error) {
        return std::nullopt;
    }
    return reply->atom;
}

// Counts down while walking the screens: number 1 passes the first and returns the second. A
// number past the end gives nullptr.
xcb_screen_t* nth_screen(xcb_connection_t* c, int number) {
    auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (; it.rem > 0; --number, xcb_screen_next(&it)) {
        if (number == 0) {
            return it.data;
        }
    }
    return nullptr;
}

// The compositor announces that it draws _KDE_NET_WM_SHADOW in the root's _NET_SUPPORTED.
bool announced(xcb_connection_t* c, xcb_window_t root, xcb_atom_t supported, xcb_atom_t shadow) {
    xcb_generic_error_t* raw_error = nullptr;
    xcb::Reply<xcb_get_property_reply_t> reply{xcb_get_property_reply(
        c, xcb_get_property(c, 0, root, supported, XCB_ATOM_ATOM, 0, 4096), &raw_error)};
    xcb::Reply<xcb_generic_error_t> error{raw_error};
    // A root without the property answers with format 0, so this also covers a missing
    // announcement.
    if (!reply || error || reply->format != 32) {
        return false;
    }
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    // The length is in bytes and an atom takes four: 80 bytes are 20 atoms. The request asks for
    // at most 4096 of them.
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    return std::find(atoms, atoms + count, shadow) != atoms + count;
}

// The tile pixmaps are created with depth 32, which the server refuses on a screen that does not
// offer it.
bool has_depth_32(xcb_screen_t* screen) {
    for (auto it = xcb_screen_allowed_depths_iterator(screen); it.rem > 0; xcb_depth_next(&it)) {
        if (it.data->depth == 32 && it.data->visuals_len > 0) {
            return true;
        }
    }
    return false;
}

std::unique_ptr<Shadow::Connection> open_connection(GdkWindow* gdk_window) {
    int screen_number = 0;
    xcb::Connection connection{
        xcb_connect(gdk_display_get_name(gdk_window_get_display(gdk_window)), &screen_number)};
    xcb_connection_t* c = connection.get();
    if (xcb_connection_has_error(c) != 0) {
        return nullptr;
    }
    xcb_screen_t* screen = nth_screen(c, screen_number);
    const auto shadow_atom = intern(c, "_KDE_NET_WM_SHADOW");
    const auto supported_atom = intern(c, "_NET_SUPPORTED");
    if (screen == nullptr || !shadow_atom || !supported_atom ||
        !announced(c, screen->root, *supported_atom, *shadow_atom) || !has_depth_32(screen)) {
        return nullptr;
    }
    // c stays valid after the move, which hands over the same pointer.
    return std::make_unique<Shadow::Connection>(Shadow::Connection{
        std::move(connection), static_cast<xcb_window_t>(gdk_x11_window_get_xid(gdk_window)),
        *shadow_atom, xcb_get_setup(c)->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST});
}

}  // namespace

void install(GtkWindow* window) {
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
    if (gdk_window == nullptr) {
        return;
    }
    // GDK may be running on another backend, whose windows have no X id.
    const bool on_x11 = g_type_is_a(G_OBJECT_TYPE(gdk_window), gdk_x11_window_get_type());
    if (!on_x11) {
        return;
    }
    auto connection = open_connection(gdk_window);
    if (!connection) {
        return;
    }
    Shadow shadow(std::move(connection), clamped_scale(window));
    // A failed first publication ends here with no handlers connected, and the local shadow closes
    // its connection.
    if (!shadow.refresh(window)) {
        return;
    }
    auto cell = std::make_shared<Cell>();
    cell->shadow.emplace(std::move(shadow));

    connect_cell(window, "notify::is-active", G_CALLBACK(on_notify), cell);
    connect_cell(window, "window-state-event", G_CALLBACK(on_state), cell);
    connect_cell(window, "notify::scale-factor", G_CALLBACK(on_notify), cell);
    if (GtkSettings* settings = gtk_settings_get_default()) {
        // The settings object outlives the window, so its handler holds the window weakly and
        // on_destroy disconnects it.
        cell->settings = settings;
        cell->theme_handler =
            g_signal_connect_data(settings, "notify::gtk-theme-name", G_CALLBACK(on_theme),
                                  glib::hand_over(std::make_unique<WeakTarget>(window, cell)),
                                  glib::free_closure_data<WeakTarget>, GConnectFlags{});
    }
    connect_cell(window, "destroy", G_CALLBACK(on_destroy), cell);
}

}  // namespace fenra::platform::shadow
