#pragma once

#include <base/os/environment.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace fenra::platform {

// Moves the process from Wayland to X11 (sets GDK_BACKEND=x11) when an X11 display is there
// too and the desktop is not one that keeps Wayland, so that the window's own caption,
// shape and shadow can work. Reads the variables through `env`, but sets the process's own:
// call it first thing in main, before GTK starts and before any other thread exists.
void prefer_server_side_decorations(const os::EnvLookup& env = os::process_env);

// The exit status of every start-up failure: its message is written to standard error first.
inline constexpr int kStartFailureStatus = 101;

// Sets an environment variable; if the system refuses, writes why to standard error and ends
// the process with kStartFailureStatus.
void set_env_or_abort(const char* name, const char* value);

// Whether the desktop named by XDG_CURRENT_DESKTOP (a colon-separated list) keeps Wayland.
bool keeps_wayland(std::string_view desktop);

// Whether the process will talk Wayland natively.
bool native_wayland(const os::EnvLookup& lookup);

// What to do with the main window right after it is created. Sizes in physical pixels.
struct StartPlan {
    enum class Kind { Nothing, ResizeAndCentre, ResizeAndMaximize };
    Kind kind = Kind::Nothing;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const StartPlan&, const StartPlan&) = default;
};

struct StartGeometry {
    std::uint32_t inner_width, inner_height;
    std::uint32_t outer_width, outer_height;
    std::uint32_t work_width, work_height;
    std::uint32_t floor_width, floor_height;
    std::uint32_t margin;
};

// Shrinks the window to fit the work area, never below the floor unless it was already
// smaller. All arithmetic saturates at zero.
StartPlan plan_start(bool native_wayland, const StartGeometry& geometry);

// a - b, or 0 when b > a.
constexpr std::uint32_t saturating_sub(std::uint32_t a, std::uint32_t b) {
    return b > a ? 0 : a - b;
}

// A logical constant multiplied by a scale factor, clamped into 0 … 4294967295 and
// truncated toward zero.
std::uint32_t scaled(double logical, double scale);

}  // namespace fenra::platform
