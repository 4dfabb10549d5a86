/*
 * Sizes and places the hub's main window on its monitor as it starts. fit_main_window finds the
 * window called "main" and defers fit until the window is framed. fit then measures window and
 * monitor, hands the numbers to platform::plan_start and carries out the plan that comes back.
 * Wherever a measurement is missing, the window keeps the geometry it has.
 */
#include <fenra/platform/startup.h>
#include <hub/fit_window.h>

namespace fenra::hub {

using platform::saturating_sub;
using platform::scaled;

namespace {

void fit(webview::Window* window) {
    auto monitor = window->current_monitor();
    if (!monitor) {
        monitor = window->primary_monitor();
    }
    if (!monitor) {
        return;
    }
    const auto inner = window->inner_size();
    const auto outer = window->outer_size();
    if (!inner || !outer) {
        return;
    }
    const bool wayland = platform::native_wayland(os::process_env);
    // The floor and the margin go through the monitor's scale first, so that they grow with it
    // before plan_start sets them beside the measured sizes.
    const platform::StartGeometry geometry{
        .inner_width = inner->width,
        .inner_height = inner->height,
        .outer_width = outer->width,
        .outer_height = outer->height,
        .work_width = monitor->width,
        .work_height = monitor->height,
        .floor_width = scaled(960, monitor->scale),
        .floor_height = scaled(640, monitor->scale),
        .margin = scaled(96, monitor->scale),
    };
    const platform::StartPlan plan = platform::plan_start(wayland, geometry);
    switch (plan.kind) {
        case platform::StartPlan::Kind::Nothing:
            return;
        case platform::StartPlan::Kind::ResizeAndCentre: {
            // The frame is what the outer size has over the inner: 1216 outside and 1200 inside
            // give 16. Saturating keeps the difference at 0 where the outer size is reported as
            // the smaller, instead of wrapping to a huge unsigned number.
            const std::uint32_t frame_width = saturating_sub(outer->width, inner->width);
            const std::uint32_t frame_height = saturating_sub(outer->height, inner->height);
            window->set_inner_size({plan.width, plan.height});
            // Centre in the work area; a window wider than the area goes to its left edge.
            auto centred = [](std::uint32_t area, std::uint64_t extent) {
                // Comparing first keeps the unsigned subtraction from wrapping. An area of 1920
                // and an extent of 1216 give an offset of 352.
                return area > extent ? static_cast<std::int32_t>((area - extent) / 2) : 0;
            };
            // The sum is taken in 64 bits so that frame plus content cannot overflow, and the
            // monitor's own origin is added because a second monitor need not start at 0.
            const std::int32_t x =
                monitor->x + centred(monitor->width, std::uint64_t{frame_width} + plan.width);
            const std::int32_t y =
                monitor->y + centred(monitor->height, std::uint64_t{frame_height} + plan.height);
            window->set_outer_position(x, y);
            return;
        }
        case platform::StartPlan::Kind::ResizeAndMaximize:
            window->set_inner_size({plan.width, plan.height});
            window->maximize();
            return;
    }
}

}  // namespace

void fit_main_window(webview::Application& app) {
    webview::Window* window = app.window("main");
    if (window == nullptr) {
        return;
    }
    // The outer size counts the window manager's frame only once the manager has framed the
    // window; fitting before then would let the frame run off the work area.
    window->when_framed([window] { fit(window); });
}

}  // namespace fenra::hub
