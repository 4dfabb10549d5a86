/*
 * Draws the theme's window decoration into a Cairo image and returns its pixels as a tightly
 * packed canvas. render_canvas gets a temporary style context from decoration_style, paints with
 * it, copies the pixels and asks has_theme_shadow whether the margin has anything in it. If not,
 * the whole drawing is dropped for the computed fallback, made for the same scale, focus and
 * corner radius.
 */
#include <base/expected/try.h>
#include <fenra/platform/caption.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "shadow_internal.h"

namespace fenra::platform::shadow {

namespace {

struct SurfaceDeleter {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct CairoDeleter {
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};

// The style of a client-side decoration: what a theme gives the frame GTK draws itself.
std::expected<GtkStyleContext*, std::string> decoration_style(GtkWindow* window) {
    GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window));
    if (screen == nullptr) {
        return std::unexpected("Window has no screen");
    }
    // The path exists just for the CSS lookup, with no real widget behind it. Index -1 means the
    // last element, so a class or name must be set right after its own append.
    g_autoptr(GtkWidgetPath) path = gtk_widget_path_new();
    gtk_widget_path_append_type(path, GTK_TYPE_WINDOW);
    gtk_widget_path_iter_add_class(path, -1, "csd");
    gtk_widget_path_append_type(path, GTK_TYPE_WIDGET);
    gtk_widget_path_iter_set_object_name(path, -1, "decoration");

    g_autoptr(GtkCssProvider) provider = gtk_css_provider_new();
    const std::string css =
        "decoration { border-radius: " + std::to_string(caption::corner_radius()) + "px; }";
    g_autoptr(GError) error = nullptr;
    if (!gtk_css_provider_load_from_data(provider, css.c_str(), -1, &error)) {
        return std::unexpected(error->message);
    }
    GtkStyleContext* context = gtk_style_context_new();
    gtk_style_context_set_screen(context, screen);
    gtk_style_context_set_path(context, path);
    // Application priority outranks the theme's, so the theme's shadow is shaped by the same
    // corner radius that the fallback gets.
    gtk_style_context_add_provider(context, GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    gtk_style_context_set_state(
        context, gtk_window_is_active(window) ? GTK_STATE_FLAG_NORMAL : GTK_STATE_FLAG_BACKDROP);
    // The caller owns this reference and must drop it.
    return context;
}

// Whether the theme painted anything into the shadow margin: the top and left margins and
// the bottom one are sampled along the canvas's centre lines.
bool has_theme_shadow(const std::vector<std::uint32_t>& canvas, std::uint32_t n,
                      std::uint32_t scale) {
    const std::uint32_t centre = n / 2;
    const auto at = [&](std::uint32_t row, std::uint32_t col) {
        return canvas[(static_cast<std::size_t>(row) * n) + col];
    };
    // Alpha is the top byte, so a value above 0x01FFFFFF means alpha 2 or more; 0 and 1 count as
    // unpainted. Stopping at 63 units keeps the scan off the window's edge at 64, where the
    // background would pass for a shadow.
    for (std::uint32_t i = 0; i < 63 * scale; ++i) {
        if (at(i, centre) > 0x01FFFFFF || at(centre, i) > 0x01FFFFFF ||
            at(n - 1 - i, centre) > 0x01FFFFFF) {
            return true;
        }
    }
    return false;
}

}  // namespace

// At 4 the canvas has 16 times the pixels it has at 1, so the limit also bounds memory.
std::uint32_t clamped_scale(GtkWindow* window) {
    return static_cast<std::uint32_t>(
        std::clamp(gtk_widget_get_scale_factor(GTK_WIDGET(window)), 1, 4));
}

std::expected<std::vector<std::uint32_t>, std::string> render_canvas(GtkWindow* window,
                                                                     std::uint32_t scale) {
    g_autoptr(GtkStyleContext) context = FENRA_TRY(decoration_style(window));

    const std::uint32_t n = kCanvasUnits * scale;
    const int size = static_cast<int>(n);
    std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size));
    if (auto status = cairo_surface_status(surface.get()); status != CAIRO_STATUS_SUCCESS) {
        return std::unexpected(cairo_status_to_string(status));
    }
    {
        std::unique_ptr<cairo_t, CairoDeleter> cr(cairo_create(surface.get()));
        if (auto status = cairo_status(cr.get()); status != CAIRO_STATUS_SUCCESS) {
            return std::unexpected(cairo_status_to_string(status));
        }
        cairo_scale(cr.get(), scale, scale);
        // Besides the background this paints the CSS box-shadow, which falls outside the given
        // rectangle and so into the margin.
        gtk_render_background(context, cr.get(), kMarginUnits, kMarginUnits,
                              kCanvasUnits - (2 * kMarginUnits), kCanvasUnits - (2 * kMarginUnits));
    }
    // Required before the pixels are read directly, since drawing may still be pending.
    cairo_surface_flush(surface.get());

    std::vector<std::uint32_t> canvas(static_cast<std::size_t>(n) * n);
    const unsigned char* data = cairo_image_surface_get_data(surface.get());
    const auto stride = static_cast<std::size_t>(cairo_image_surface_get_stride(surface.get()));
    // Cairo may pad its rows, so the stride can exceed n * 4 and one single copy would shear the
    // image. Pixels are native-endian words with alpha on top, the layout that fallback produces
    // too.
    for (std::uint32_t row = 0; row < n; ++row) {
        std::memcpy(canvas.data() + (static_cast<std::size_t>(row) * n), data + (row * stride),
                    n * sizeof(std::uint32_t));
    }
    if (has_theme_shadow(canvas, n, scale)) {
        return canvas;
    }
    return fallback(scale, gtk_window_is_active(window), caption::corner_radius());
}

}  // namespace fenra::platform::shadow
