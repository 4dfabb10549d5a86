/*
 * Decides how the program meets the display: which GDK backend to ask for and how large the window
 * starts. prefer_server_side_decorations may set GDK_BACKEND to x11, and has to run before GDK
 * opens a display to have an effect. native_wayland reads the same variable back, and plan_start
 * takes such an answer when it shrinks a window that does not fit the work area.
 */
#include <base/text/utf8.h>
#include <base/text/white_space.h>
#include <fenra/platform/startup.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace fenra::platform {

namespace {

// Entries must be in capitals, since keeps_wayland raises each name to capitals before it
// compares.
constexpr std::array<std::string_view, 4> kDesktopsKeepingWayland = {"GNOME", "UNITY", "PANTHEON",
                                                                     "FENRA"};

}  // namespace

// Takes a colon-separated list and compares whole names: "ubuntu:GNOME" matches at its second
// piece, while "GNOME-Classic" does not match. Empty pieces are skipped.
bool keeps_wayland(std::string_view desktop) {
    while (true) {
        const auto colon = desktop.find(':');
        std::string piece(text::trim_white_space(desktop.substr(0, colon)));
        std::ranges::transform(piece, piece.begin(), [](unsigned char c) {
            return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : static_cast<char>(c);
        });
        if (!piece.empty() &&
            std::ranges::find(kDesktopsKeepingWayland, piece) != kDesktopsKeepingWayland.end()) {
            return true;
        }
        if (colon == std::string_view::npos) {
            return false;
        }
        desktop.remove_prefix(colon + 1);
    }
}

void prefer_server_side_decorations(const os::EnvLookup& env) {
    // An explicit backend choice stands, and x11 is asked for only where a Wayland session also
    // offers an X display.
    if (env("GDK_BACKEND") || !env("WAYLAND_DISPLAY") || !env("DISPLAY")) {
        return;
    }
    const std::optional<std::string> raw = env("XDG_CURRENT_DESKTOP");
    // A malformed value counts as no desktop name, which leads to x11.
    const std::string_view desktop =
        raw && text::is_valid_utf8(*raw) ? std::string_view(*raw) : std::string_view();
    if (keeps_wayland(desktop)) {
        return;
    }
    set_env_or_abort("GDK_BACKEND", "x11");
}

void set_env_or_abort(const char* name, const char* value) {
    if (setenv(name, value, 1) == 0) {
        return;
    }
    const int error = errno;
    // The program's start-up failures all end the same way: their message, then status 101.
    std::fprintf(stderr, "could not set %s: %s\n", name, std::strerror(error));
    std::fflush(stderr);
    // _Exit runs no exit handlers and need not flush streams, hence the flush before it.
    std::_Exit(kStartFailureStatus);
}

bool native_wayland(const os::EnvLookup& lookup) {
    const std::string backend = lookup("GDK_BACKEND").value_or("");
    const std::string_view first =
        text::trim_white_space(std::string_view(backend).substr(0, backend.find(',')));
    // Only the first entry of a comma-separated list counts: "x11,wayland" is X11, while
    // "wayland,x11" goes on to the check of WAYLAND_DISPLAY.
    if (first == "x11") {
        return false;
    }
    const auto wayland = lookup("WAYLAND_DISPLAY");
    return wayland.has_value() && !wayland->empty();
}

StartPlan plan_start(bool native_wayland, const StartGeometry& g) {
    const std::uint32_t frame_width = saturating_sub(g.outer_width, g.inner_width);
    const std::uint32_t frame_height = saturating_sub(g.outer_height, g.inner_height);
    std::uint32_t work_width = g.work_width;
    std::uint32_t work_height = g.work_height;
    if (native_wayland) {
        work_width = saturating_sub(work_width, g.margin);
        work_height = saturating_sub(work_height, g.margin);
    }
    const std::uint32_t available_width = saturating_sub(work_width, frame_width);
    const std::uint32_t available_height = saturating_sub(work_height, frame_height);
    // The floor limits shrinking but does not enlarge a smaller window. With inner 1200 and floor
    // 800, an available width of 1090 gives 1090, and one of 500 gives 800, wider than the space
    // there is.
    const std::uint32_t width =
        std::max(std::min(g.inner_width, g.floor_width), std::min(available_width, g.inner_width));
    const std::uint32_t height = std::max(std::min(g.inner_height, g.floor_height),
                                          std::min(available_height, g.inner_height));
    if (width == g.inner_width && height == g.inner_height) {
        return {};
    }
    return {native_wayland ? StartPlan::Kind::ResizeAndMaximize : StartPlan::Kind::ResizeAndCentre,
            width, height};
}

std::uint32_t scaled(double logical, double scale) {
    const double value = logical * scale;
    // Converting a double outside the target's range is undefined, so NaN, negative and huge
    // values are settled first. Within range the fraction is cut: 100.5 * 1.25 = 125.625 gives
    // 125.
    if (std::isnan(value) || value <= 0) {
        return 0;
    }
    if (value >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) {
        return std::numeric_limits<std::uint32_t>::max();
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace fenra::platform
