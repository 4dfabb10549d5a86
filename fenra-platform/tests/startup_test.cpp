/*
 * Checks how a desktop program starts: whether it stays on Wayland or moves to X11 through
 * GDK_BACKEND, and what size its first window gets. The parsing and size tests pass their input as
 * arguments and touch no shared state. The tests of prefer_server_side_decorations and
 * set_env_or_abort change the environment of the whole process, so they set what they depend on
 * first and unset the variable under test at the end. An empty optional stands for an unset
 * variable, which is distinct from one set to "".
 */
#include <base/testing/env.h>
#include <fenra/platform/startup.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>

using namespace fenra::platform;
using Kind = StartPlan::Kind;

// The value is a colon-separated list and one matching piece is enough: "GNOME-Flashback:GNOME"
// passes on its second piece, while "GNOME-Flashback" alone fails because a prefix does not count.
// Empty pieces, as in "::", match nothing.
TEST(KeepsWayland, MatchesWholeTrimmedPiecesIgnoringCase) {
    struct Case {
        const char* desktop;
        bool keeps;
    } cases[] = {
        {"GNOME", true},
        {"ubuntu:GNOME", true},
        {"  gnome  ", true},
        {"KDE", false},
        {"", false},
        {"X-Cinnamon", false},
        {"GNOME-Flashback", false},
        {"GNOME-Flashback:GNOME", true},
        {"Unity", true},
        {"pantheon", true},
        {"fenra", true},
        {"::", false},
        {"KDE: Fenra :", true},
        {"GNOMEX", false},
        {"\tUNITY\t", true},
        // Unicode white space is trimmed too (no-break, ideographic, line separator).
        {"\u00A0GNOME\u3000", true},
        {"KDE:\u2028unity\u2029", true},
        {"\u200BGNOME", false},  // a zero-width space is not white space
        {"\xA0GNOME", false},    // nor is a byte that is not UTF-8
    };
    for (const auto& c : cases) {
        // The quotes make leading and trailing white space visible in a failure message.
        EXPECT_EQ(keeps_wayland(c.desktop), c.keeps) << '"' << c.desktop << '"';
    }
}

// The rows amount to one rule: native when WAYLAND_DISPLAY is set and not empty, unless the first
// comma-separated item of GDK_BACKEND, once trimmed, is exactly "x11". So " x11 ,wayland" is not
// native, but "wayland,x11" is as long as there is a display.
TEST(NativeWayland, ReadsOnlyTheFirstBackendItem) {
    struct Case {
        std::optional<std::string> backend;
        std::optional<std::string> wayland_display;
        bool native;
    } cases[] = {
        {std::nullopt, "wayland-0", true},
        {std::nullopt, std::nullopt, false},
        {std::nullopt, "", false},
        {"", "wayland-0", true},  // set but empty: decided by WAYLAND_DISPLAY
        {"x11", "wayland-0", false},
        {" x11 ,wayland", "wayland-0", false},
        {"wayland,x11", "wayland-0", true},
        {"wayland,x11", std::nullopt, false},
        {"X11", "wayland-0", true},  // only lower case counts
        {"x11wayland", "wayland-0", true},
        {"\u00A0x11\u3000,wayland", "wayland-0", false},
        {"\u0085x11", "wayland-0", false},
        {"\xC2x11", "wayland-0", true},  // a cut-off character is not trimmed away
    };
    for (const auto& c : cases) {
        // Both names are present in the map in every row; an unset variable is a key whose value
        // is nullopt.
        std::map<std::string, std::optional<std::string>> env{
            {"GDK_BACKEND", c.backend}, {"WAYLAND_DISPLAY", c.wayland_display}};
        auto lookup = [&](std::string_view name) -> std::optional<std::string> {
            // The map's default comparison takes only std::string keys, so the view has to be
            // copied for the search.
            auto it = env.find(std::string(name));
            return it == env.end() ? std::nullopt : it->second;
        };
        EXPECT_EQ(native_wayland(lookup), c.native)
            << "GDK_BACKEND=" << c.backend.value_or("<unset>")
            << " WAYLAND_DISPLAY=" << c.wayland_display.value_or("<unset>");
    }
}

namespace {

// Runs prefer_server_side_decorations against a given environment and reports GDK_BACKEND.
std::optional<std::string> backend_after(const std::optional<std::string>& backend,
                                         const std::optional<std::string>& wayland,
                                         const std::optional<std::string>& display,
                                         const std::optional<std::string>& desktop) {
    // Keeps unset and empty apart, since the function under test treats them differently: with
    // GDK_BACKEND unset it may write "x11", with "" it must leave the variable alone.
    auto set = [](const char* name, const std::optional<std::string>& value) {
        if (value) {
            // The last argument, 1, overwrites an existing value; with 0 a row would keep what the
            // row before it had set.
            setenv(name, value->c_str(), 1);
        } else {
            unsetenv(name);
        }
    };
    set("GDK_BACKEND", backend);
    set("WAYLAND_DISPLAY", wayland);
    set("DISPLAY", display);
    set("XDG_CURRENT_DESKTOP", desktop);
    prefer_server_side_decorations();
    // Returned as an optional so that a row can tell "still unset" from "set to an empty string".
    return fenra::os::process_env("GDK_BACKEND");
}

}  // namespace

// A move needs all four conditions at once: no GDK_BACKEND, a Wayland display, an X11 display to
// fall back to, and a desktop that does not keep Wayland. The rows that expect no move each break
// one of them.
TEST(PreferServerSideDecorations, MovesToX11OnlyWhenItShould) {
    const std::optional<std::string> unset;
    struct Case {
        std::optional<std::string> backend, wayland, display, desktop;
        std::optional<std::string> expected;
    } cases[] = {
        {unset, "wayland-0", ":0", "ubuntu:GNOME", unset},
        {unset, "wayland-0", ":0", "KDE", "x11"},
        {unset, "wayland-0", ":0", unset, "x11"},
        {unset, "wayland-0", ":0", "", "x11"},
        {unset, "wayland-0", ":0", "X-Cinnamon", "x11"},
        {unset, "wayland-0", unset, "KDE", unset},  // nothing to fall back to
        {unset, unset, ":0", "KDE", unset},         // not on Wayland
        {"", "wayland-0", ":0", "KDE", ""},         // set, even empty: left alone
        {"wayland", "wayland-0", ":0", "KDE", "wayland"},
        {unset, "wayland-0", ":0", "\xff\xfeGNOME", "x11"},  // not UTF-8: read as empty
    };
    for (const auto& c : cases) {
        EXPECT_EQ(backend_after(c.backend, c.wayland, c.display, c.desktop), c.expected)
            << "desktop=" << c.desktop.value_or("<unset>");
    }
    unsetenv("GDK_BACKEND");
}

TEST(PreferServerSideDecorations, ReadsTheEnvironmentItIsGivenAndSetsTheProcesss) {
    // The process itself is on no Wayland display: whatever moves it was read from the lookup.
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("DISPLAY");
    // KDE is a desktop that does not keep Wayland, so the "ubuntu:GNOME" row stays put only if the
    // desktop name, too, comes from the lookup.
    setenv("XDG_CURRENT_DESKTOP", "KDE", 1);
    const std::optional<std::string> unset;
    struct Case {
        const char* name;
        std::optional<std::string> backend, wayland, display, desktop;
        bool moves;
    } cases[] = {
        {"a desktop that leaves Wayland", unset, "wayland-0", ":0", "X-Cinnamon", true},
        {"no desktop named", unset, "wayland-0", ":0", unset, true},
        {"a desktop name that is not UTF-8", unset, "wayland-0", ":0", "\xff\xfeGNOME", true},
        {"a desktop that keeps Wayland", unset, "wayland-0", ":0", "ubuntu:GNOME", false},
        {"no X11 display", unset, "wayland-0", unset, "KDE", false},
        {"a backend chosen already", "wayland", "wayland-0", ":0", "KDE", false},
    };
    for (const auto& c : cases) {
        // The result is written to the real process even though the input comes from the lookup.
        // Without this reset, the "x11" left by a moving row would still be there when a later row
        // expects the variable to be unset.
        unsetenv("GDK_BACKEND");
        prefer_server_side_decorations(base::testing::env_of({{"GDK_BACKEND", c.backend},
                                                              {"WAYLAND_DISPLAY", c.wayland},
                                                              {"DISPLAY", c.display},
                                                              {"XDG_CURRENT_DESKTOP", c.desktop}}));
        EXPECT_EQ(fenra::os::process_env("GDK_BACKEND"),
                  c.moves ? std::optional<std::string>("x11") : unset)
            << c.name;
    }
    unsetenv("GDK_BACKEND");
}

// The expected sizes follow, per axis, min(inner, max(work area - frame, floor)), where the frame
// is outer minus inner and not below 0. On X11, 1017 - 980 gives a frame of 37, so a 728 high work
// area leaves 691. On Wayland the margin is taken off as well: 2560 - 192 = 2368 wide, while 1440
// - 192 = 1248 is raised to the floor of 1280. A window already under the floor is never enlarged.
TEST(PlanStart, FitsShrinksAndRespectsTheFloor) {
    struct Case {
        const char* name;
        bool wayland;
        // The values run in pairs of width and height: inner size, outer size, work area, floor;
        // the margin comes last.
        StartGeometry g;
        StartPlan expected;
    } cases[] = {
        {"fits with its frame", false, {1580, 980, 1580, 1017, 1920, 1040, 960, 640, 96}, {}},
        {"small work area",
         false,
         {1580, 980, 1580, 1017, 1366, 728, 960, 640, 96},
         {Kind::ResizeAndCentre, 1366, 691}},
        {"floors win",
         false,
         {1000, 700, 1000, 700, 900, 600, 960, 640, 96},
         {Kind::ResizeAndCentre, 960, 640}},
        {"already below the floor is left alone",
         false,
         {800, 500, 800, 500, 700, 400, 960, 640, 96},
         {}},
        {"shrinks to the floor, not past it",
         false,
         {1200, 900, 1200, 900, 700, 1000, 960, 640, 96},
         {Kind::ResizeAndCentre, 960, 900}},
        {"wayland scale 2 fits", true, {3160, 1960, 3160, 1960, 3840, 2160, 1920, 1280, 192}, {}},
        {"wayland scale 2 shrinks",
         true,
         {3160, 1960, 3160, 1960, 2560, 1440, 1920, 1280, 192},
         {Kind::ResizeAndMaximize, 2368, 1280}},
        {"margin ignored on X11", false, {1580, 980, 1580, 980, 1580, 980, 960, 640, 96}, {}},
        {"outer smaller than inner saturates",
         false,
         {1580, 980, 10, 10, 1366, 768, 960, 640, 96},
         {Kind::ResizeAndCentre, 1366, 768}},
        {"frame wider than work area",
         false,
         {1580, 980, 5000, 5000, 1366, 768, 960, 640, 96},
         {Kind::ResizeAndCentre, 960, 640}},
        {"zero work area",
         true,
         {1580, 980, 1580, 980, 0, 0, 960, 640, 96},
         {Kind::ResizeAndMaximize, 960, 640}},
        {"only height changes",
         false,
         {1200, 980, 1200, 980, 1920, 700, 960, 640, 96},
         {Kind::ResizeAndCentre, 1200, 700}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plan_start(c.wayland, c.g), c.expected) << c.name;
    }
}

TEST(Scaled, ClampsAndTruncates) {
    EXPECT_EQ(scaled(960, 1.0), 960U);
    EXPECT_EQ(scaled(96, 1.5), 144U);
    EXPECT_EQ(scaled(640, 1.25), 800U);
    EXPECT_EQ(scaled(96, 1.2), 115U);  // 115.2 truncated
    EXPECT_EQ(scaled(960, -2.0), 0U);
    // The product, 9.6e14, is far above the largest 32-bit value. Converting such a double to an
    // integer type that cannot hold it is undefined in C++, so the bound has to apply before the
    // conversion.
    EXPECT_EQ(scaled(960, 1e12), 4294967295U);
    // NaN compares false with every number, so a plain range check can let it through; the result
    // must still be 0.
    EXPECT_EQ(scaled(960, std::nan("")), 0U);
}

// EXPECT_EXIT runs its statement in a child process, so the exit with status 101 does not end the
// test program. The expected text is a pattern matched against what the child writes to standard
// error.
TEST(SetEnvOrAbort, EndsWithItsMessageAndStatus101WhenTheSystemRefuses) {
    // A name holding "=" is one the system refuses to set.
    EXPECT_EXIT(set_env_or_abort("GDK=BACKEND", "x11"), testing::ExitedWithCode(101),
                "could not set GDK=BACKEND: Invalid argument\n");
    // The accepted name runs in the test process itself: the call has to return, and the value is
    // then read back.
    set_env_or_abort("FENRA_STARTUP_TEST", "x11");
    EXPECT_EQ(fenra::os::process_env("FENRA_STARTUP_TEST"), "x11");
    unsetenv("FENRA_STARTUP_TEST");
}
