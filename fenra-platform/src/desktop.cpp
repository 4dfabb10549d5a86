/*
 * Turns the colon-separated desktop list into yes-or-no answers and a corner radius. The variable
 * is read in one place, and the tests work on plain text, so a caller can read once and ask
 * several questions. Every test walks the list through the same helper, which stops at the first
 * component that passes.
 */
#include "desktop.h"

#include <fenra/platform/caption.h>
#include <glib.h>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

namespace fenra::platform {

namespace {

// Calls `test` on each colon-separated component until one passes. An empty string has one
// empty component.
template <typename Test>
bool any_component(std::string_view desktop, Test test) {
    // For "ubuntu:GNOME" the first pass tests "ubuntu" and drops seven characters, the second
    // tests "GNOME". The npos check must precede remove_prefix: npos + 1 wraps to 0 and the loop
    // would never end.
    while (true) {
        const auto colon = desktop.find(':');
        if (test(desktop.substr(0, colon))) {
            return true;
        }
        if (colon == std::string_view::npos) {
            return false;
        }
        desktop.remove_prefix(colon + 1);
    }
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    // Bounded by the size, which both share: no terminator is read.
    // NOLINTNEXTLINE(bugprone-suspicious-stringview-data-usage)
    return a.size() == b.size() && g_ascii_strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

namespace desktop {

std::string current(const os::EnvLookup& env) {
    std::optional<std::string> value = env("XDG_CURRENT_DESKTOP");
    // Unreadable text counts as unset, which leads to the answers for an unknown desktop: not KDE,
    // radius 8.
    if (!value || !g_utf8_validate(value->data(), static_cast<gssize>(value->size()), nullptr)) {
        return {};
    }
    return std::move(*value);
}

bool is_kde(std::string_view desktop) {
    return any_component(desktop,
                         [](std::string_view c) { return equals_ignoring_ascii_case(c, "kde"); });
}

bool is_own(std::string_view desktop) {
    // A substring is enough here, so "X-Fenra" passes, whereas is_kde needs the whole component.
    return any_component(desktop, [](std::string_view c) {
        std::string lower(c);
        std::ranges::transform(lower, lower.begin(), [](char ch) { return g_ascii_tolower(ch); });
        return lower.find("fenra") != std::string::npos;
    });
}

}  // namespace desktop

namespace caption {

std::uint8_t corner_radius_for(std::string_view desktop) {
    constexpr std::array<std::string_view, 3> kRound = {"GNOME", "UNITY", "PANTHEON"};
    // Whole components count: "ubuntu:GNOME" gives 12, "GNOME-Classic" alone gives 8.
    const bool round = any_component(desktop, [&](std::string_view c) {
        return std::ranges::any_of(
            kRound, [&](std::string_view name) { return equals_ignoring_ascii_case(c, name); });
    });
    return round ? 12 : 8;
}

std::uint8_t corner_radius(const os::EnvLookup& env) {
    return corner_radius_for(desktop::current(env));
}

}  // namespace caption

}  // namespace fenra::platform
