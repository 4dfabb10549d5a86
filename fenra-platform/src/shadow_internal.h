#pragma once

#include <fenra/platform/shadow.h>

#include "xcb_handles.h"

namespace fenra::platform::shadow {

// The window's X connection and what install found on it.
struct Shadow::Connection {
    xcb::Connection connection;
    xcb_window_t window = 0;
    xcb_atom_t atom = 0;     // _KDE_NET_WM_SHADOW
    bool msb_first = false;  // the server's image byte order
};

// The window's scale factor limited to what the canvas is made for.
std::uint32_t clamped_scale(GtkWindow* window);

// The shadow canvas for the window's theme, focus and `scale`: the theme's own shadow of a
// client-side-decorated window when it draws one, else the computed fallback.
std::expected<std::vector<std::uint32_t>, std::string> render_canvas(GtkWindow* window,
                                                                     std::uint32_t scale);

}  // namespace fenra::platform::shadow
