#include <fenra/platform/caption.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "display_kind.h"

namespace fenra::platform::caption::round_window {

namespace {

struct RegionDeleter {
    void operator()(cairo_region_t* region) const { cairo_region_destroy(region); }
};
using Region = std::unique_ptr<cairo_region_t, RegionDeleter>;

// GDK hands a toplevel's new shape to the X server only when it next paints, and a shape
// that only takes pixels away invalidates nothing, so no paint would follow. Asking the
// frame clock for one applies the shape now instead of at some later redraw.
void set_shape(GdkWindow* gdk_window, const cairo_region_t* region) {
    gdk_window_shape_combine_region(gdk_window, region, 0, 0);
    if (GdkFrameClock* clock = gdk_window_get_frame_clock(gdk_window)) {
        gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_PAINT);
    }
}

}  // namespace

std::vector<int> row_insets(int radius) {
    std::vector<int> insets;
    const double r = radius;
    const auto r_squared = static_cast<double>(radius * radius);
    for (int i = 0; i < radius; ++i) {
        // The circle is sampled at the middle of each pixel row.
        const double t = r - i - 0.5;
        const double inset = std::ceil(r - std::sqrt(r_squared - (t * t)) - 0.5);
        insets.push_back(std::isnan(inset) ? 0 : std::max(0, static_cast<int>(inset)));
    }
    return insets;
}

void apply(GtkWindow* window) {
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
    if (gdk_window == nullptr || !is_x11(gdk_window_get_display(gdk_window))) {
        return;
    }
    if (fills_screen(window, gdk_window)) {
        set_shape(gdk_window, nullptr);
        return;
    }
    const int w = gdk_window_get_width(gdk_window);
    const int h = gdk_window_get_height(gdk_window);
    const int r = std::min({static_cast<int>(corner_radius()), w / 2, h / 2});
    if (r <= 0) {
        return;
    }
    const cairo_rectangle_int_t middle{0, r, w, h - (2 * r)};
    Region region(cairo_region_create_rectangle(&middle));
    const auto insets = row_insets(r);
    for (int i = 0; i < r; ++i) {
        const int inset = insets[static_cast<std::size_t>(i)];
        const cairo_rectangle_int_t top{inset, i, w - (2 * inset), 1};
        const cairo_rectangle_int_t bottom{inset, h - 1 - i, w - (2 * inset), 1};
        cairo_region_union_rectangle(region.get(), &top);
        cairo_region_union_rectangle(region.get(), &bottom);
    }
    set_shape(gdk_window, region.get());
}

}  // namespace fenra::platform::caption::round_window
