#include <fenra/platform/caption.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>

#include "desktop.h"
#include "kwin_layout.h"

namespace fenra::platform::caption {

namespace {

// GTK is initialised and run on the process's main thread in this program; GTK objects must
// not be touched from any other.
bool on_gtk_thread() {
    return syscall(SYS_gettid) == getpid();
}

// A theme icon at 32 pixels as PNG bytes, or nothing when the theme lacks it or the PNG
// cannot be written.
std::optional<std::string> icon_png(GtkIconTheme* theme, const char* name) {
    g_autoptr(GError) error = nullptr;
    g_autoptr(GdkPixbuf) pixbuf =
        gtk_icon_theme_load_icon(theme, name, 32, GTK_ICON_LOOKUP_FORCE_SIZE, &error);
    if (pixbuf == nullptr) {
        return std::nullopt;
    }
    g_autofree gchar* buffer = nullptr;
    gsize size = 0;
    if (!gdk_pixbuf_save_to_bufferv(pixbuf, &buffer, &size, "png", nullptr, nullptr, &error)) {
        return std::nullopt;
    }
    return std::string(buffer, size);
}

void read_icons(GtkIconTheme* theme, std::map<std::string, std::string>& icons) {
    struct Row {
        const char* key;
        std::array<const char*, 2> names;
    };
    static constexpr std::array<Row, 4> kRows = {{
        {"minimise", {"window-minimize-symbolic", "window-minimize"}},
        {"maximise", {"window-maximize-symbolic", "window-maximize"}},
        {"restore", {"window-restore-symbolic", "window-restore"}},
        {"close", {"window-close-symbolic", "window-close"}},
    }};
    for (const auto& row : kRows) {
        for (const char* name : row.names) {
            if (auto png = icon_png(theme, name)) {
                g_autofree gchar* base64 =
                    g_base64_encode(reinterpret_cast<const guchar*>(png->data()), png->size());
                icons[row.key] = std::string("data:image/png;base64,") + base64;
                break;
            }
        }
    }
}

void consult_gtk(Appearance& out) {
    // Without a display GTK has no settings and no icon theme to give.
    if (gdk_display_get_default() == nullptr) {
        return;
    }
    if (GtkSettings* settings = gtk_settings_get_default()) {
        g_autofree gchar* layout = nullptr;
        g_object_get(settings, "gtk-decoration-layout", &layout, nullptr);
        if (layout != nullptr) {
            out.layout = layout;
        }
    }
    if (GtkIconTheme* theme = gtk_icon_theme_get_default()) {
        read_icons(theme, out.icons);
    }
}

}  // namespace

Appearance appearance(const os::EnvLookup& env) {
    const std::string desktop = desktop::current(env);
    const bool kde = desktop::is_kde(desktop);
    Appearance out;
    out.style = kde ? "breeze" : "adwaita";
    out.corner_radius = corner_radius_for(desktop);
    if (on_gtk_thread()) {
        consult_gtk(out);
    }
    if (kde) {
        if (auto layout = kwin_layout::from_user_config(env)) {
            out.layout = std::move(*layout);
        }
    }
    // The suite's own desktop shows no caption buttons in its windows.
    if (desktop::is_own(desktop)) {
        out.layout.clear();
    }
    return out;
}

nlohmann::ordered_json to_json(const Appearance& appearance) {
    nlohmann::ordered_json icons = nlohmann::ordered_json::object();
    for (const auto& [key, url] : appearance.icons) {
        icons[key] = url;
    }
    return nlohmann::ordered_json{
        {"platform", appearance.platform},
        {"style", appearance.style},
        {"layout", appearance.layout},
        {"icons", std::move(icons)},
        {"cornerRadius", appearance.corner_radius},
    };
}

}  // namespace fenra::platform::caption
