#pragma once

#include <base/os/environment.h>
#include <gtk/gtk.h>

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The caption the page draws in place of the desktop's: how it should look (the desktop's
// button layout, icons and corner radius) and the native side of a frameless window (its
// rounded shape and the resize gesture at its edges).
namespace fenra::platform::caption {

// What the page needs to imitate the desktop's own caption.
struct Appearance {
    std::string platform = "linux";
    // "breeze" on KDE, "adwaita" everywhere else.
    std::string style = "adwaita";
    // GTK's decoration-layout syntax: "left,names:right,names". Passed on unfiltered.
    std::string layout = ":minimize,maximize,close";
    // PNG data URLs keyed by "minimise", "maximise", "restore", "close"; sorted by key.
    std::map<std::string, std::string> icons;
    std::uint8_t corner_radius = 8;

    friend bool operator==(const Appearance&, const Appearance&) = default;
};

// Reads the desktop session afresh: XDG_CURRENT_DESKTOP, GTK's decoration layout and icon
// theme, and KWin's kwinrc on KDE (found through HOME and XDG_CONFIG_HOME). The variables
// are read through `env`. Never fails; whatever cannot be read keeps its default. GTK is
// consulted only when called on the thread that runs GTK (the process's main thread);
// elsewhere the answer has no icons and no GTK layout.
Appearance appearance(const os::EnvLookup& env = os::process_env);

// The record as the page receives it: members in the order platform, style, layout, icons,
// cornerRadius, icons sorted by key.
nlohmann::ordered_json to_json(const Appearance& appearance);

// The window corner radius for this session (reads XDG_CURRENT_DESKTOP through `env`). Any
// thread.
std::uint8_t corner_radius(const os::EnvLookup& env = os::process_env);

// 12 when any colon-separated component of `desktop` is GNOME, UNITY or PANTHEON (ASCII
// case ignored), else 8.
std::uint8_t corner_radius_for(std::string_view desktop);

namespace kwin_layout {

// Maps KWin button codes to GTK button names: I minimize, A maximize, X close; every other
// code is dropped, duplicates are kept.
std::vector<std::string> buttons(std::string_view codes);

// The GTK layout that a kwinrc's [org.kde.kdecoration2] ButtonsOnLeft/ButtonsOnRight give,
// or nothing when the text sets neither.
std::optional<std::string> layout_from_kwinrc(std::string_view text);

}  // namespace kwin_layout

// Makes `window` frameless (no window-manager decorations on X11, undecorated elsewhere),
// rounds its corners, installs the shadow and the edge resize gesture. GTK main thread only;
// meant to be called once per window. The handlers live as long as the window.
void install_controls(GtkWindow* window);

namespace round_window {

// Recomputes the window's corner shape: rounded while it is neither maximised nor
// fullscreen, unshaped otherwise. Only on X11; does nothing to an unrealised window.
void apply(GtkWindow* window);

// How far row i (0 at the outer edge) of a corner band of radius r is cut in on each side.
std::vector<int> row_insets(int radius);

}  // namespace round_window

namespace native_resize_handles {

// The edge a press at (x, y) in a window of width × height should resize from: only
// presses within 6 pixels of an edge count, and within 14 of a corner they take the corner.
std::optional<GdkWindowEdge> edge_at(double x, double y, int width, int height);

}  // namespace native_resize_handles

}  // namespace fenra::platform::caption
