/*
 * Translates KWin's title bar button settings into a GTK decoration layout string. The user's
 * kwinrc is located and read whole, its lines are scanned for the two button keys, and each side's
 * codes become GTK names joined by commas around a colon. An empty result at any stage means no
 * layout was found, and the caller keeps the one it has.
 */
#include "kwin_layout.h"

#include <base/text/white_space.h>
#include <fenra/platform/caption.h>
#include <glib.h>

#include <filesystem>

namespace fenra::platform::caption::kwin_layout {

namespace {

std::string join(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& name : names) {
        // An empty `out` marks the first name, which works because no button name is empty. An
        // empty list gives an empty side.
        if (!out.empty()) {
            out += ',';
        }
        out += name;
    }
    return out;
}

}  // namespace

std::vector<std::string> buttons(std::string_view codes) {
    std::vector<std::string> names;
    // Order is kept, since it is the order on screen: "XIA" gives close, minimize, maximize.
    for (char code : codes) {
        switch (code) {
            case 'I':
                names.emplace_back("minimize");
                break;
            case 'A':
                names.emplace_back("maximize");
                break;
            case 'X':
                names.emplace_back("close");
                break;
            default:
                break;
        }
    }
    return names;
}

std::optional<std::string> layout_from_kwinrc(std::string_view text) {
    constexpr std::string_view kSection = "[org.kde.kdecoration2]";
    constexpr std::string_view kLeft = "ButtonsOnLeft=";
    constexpr std::string_view kRight = "ButtonsOnRight=";
    // One invalid byte anywhere discards the whole text, not just its line.
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
        return std::nullopt;
    }
    std::optional<std::string> left;
    std::optional<std::string> right;
    bool in_section = false;
    while (!text.empty()) {
        const auto newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        // Each pass consumes at least one character, so the loop ends even when the last line has
        // no newline.
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        // Unicode white space too: that is what a KDE user's editor may leave around a line.
        line = text::trim_white_space(line);
        if (line == kSection) {
            in_section = true;
        } else if (line.starts_with('[')) {
            // Any other header closes the section, so the same keys elsewhere are ignored. If a
            // key repeats within the section, the last value wins.
            in_section = false;
        } else if (in_section && line.starts_with(kLeft)) {
            left = std::string(line.substr(kLeft.size()));
        } else if (in_section && line.starts_with(kRight)) {
            right = std::string(line.substr(kRight.size()));
        }
    }
    // A key with an empty value still counts as set and gives an empty side. With only
    // ButtonsOnLeft=X the result is "close:minimize,maximize,close"; with only ButtonsOnRight=X it
    // is ":close", because the default M maps to no button.
    if (!left && !right) {
        return std::nullopt;
    }
    // KWin's own defaults for a side the file leaves out.
    return join(buttons(left.value_or("M"))) + ":" + join(buttons(right.value_or("IAX")));
}

std::optional<std::string> from_user_config(const os::EnvLookup& env) {
    const std::optional<std::string> home = env("HOME");
    if (!home) {
        return std::nullopt;
    }
    const std::optional<std::string> config_home = env("XDG_CONFIG_HOME");
    // XDG_CONFIG_HOME is taken as it stands when set, even empty.
    const std::filesystem::path dir = config_home ? std::filesystem::path(*config_home)
                                                  : std::filesystem::path(*home) / ".config";
    g_autofree gchar* text = nullptr;
    gsize length = 0;
    if (!g_file_get_contents((dir / "kwinrc").c_str(), &text, &length, nullptr)) {
        return std::nullopt;
    }
    // The view borrows `text`, which is freed on return; the result owns its characters.
    return layout_from_kwinrc(std::string_view(text, length));
}

}  // namespace fenra::platform::caption::kwin_layout
