#pragma once

#include <gtk/gtk.h>

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

// The shadow of a frameless window on X11: eight images published in the window property
// _KDE_NET_WM_SHADOW for a compositor that announces that protocol to draw around the window.
namespace fenra::platform::shadow {

// The canvas is 257 × 257 logical units: the window's box at (64, 64, 129, 129) with 64
// units of shadow around it.
inline constexpr int kCanvasUnits = 257;
inline constexpr int kMarginUnits = 64;

struct Tile {
    int x, y, width, height;  // logical units
};

// The eight tiles in property order: top, top-right, right, bottom-right, bottom,
// bottom-left, left, top-left.
inline constexpr std::array<Tile, 8> kTiles = {{
    {128, 0, 1, 80},
    {177, 0, 80, 80},
    {177, 128, 80, 1},
    {177, 177, 80, 80},
    {128, 177, 1, 80},
    {0, 177, 80, 80},
    {0, 128, 80, 1},
    {0, 0, 80, 80},
}};

// Rows of PutImage data per request for a tile `width` pixels wide: whole rows within 60000
// bytes, at least one.
std::uint32_t rows_per_request(std::uint32_t width);

// A computed soft shadow on a canvas of N × N pixels, N = 257 × scale, row-major, each pixel
// premultiplied ARGB32 (black with alpha only). `radius` is the window's corner radius.
std::vector<std::uint32_t> fallback(std::uint32_t scale, bool active, double radius);

// The published shadow of one window. Owns a private X connection; dropping it closes the
// connection, and the X server frees the pixmaps made on it.
class Shadow {
  public:
    Shadow(Shadow&&) noexcept;
    Shadow& operator=(Shadow&&) noexcept;
    ~Shadow();

    // Republishes the shadow for the window's current focus, scale and theme, or removes it
    // while the window is maximised or fullscreen. On failure the previous shadow stays and
    // the error says what failed. GTK main thread only.
    std::expected<void, std::string> refresh(GtkWindow* window);

    struct Connection;  // the X connection and what was read from it at install

  private:
    friend void install(GtkWindow* window);
    Shadow(std::unique_ptr<Connection> connection, std::uint32_t scale);

    std::unique_ptr<Connection> connection_;
    // The eight pixmaps now published, in property order; empty before the first publication.
    std::vector<std::uint32_t> pixmaps_;
    // The window's scale factor (1 to 4) at the last refresh.
    std::uint32_t scale_ = 1;
};

// Gives `window` a shadow when it is an X11 window on a screen with a 32-bit depth whose
// root _NET_SUPPORTED lists _KDE_NET_WM_SHADOW, and keeps it current on focus, window-state,
// scale and theme changes until the window is destroyed. Does nothing at all otherwise.
// GTK main thread only.
void install(GtkWindow* window);

}  // namespace fenra::platform::shadow
