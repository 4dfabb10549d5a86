// appearance() on a real display: GTK's decoration layout and the icon theme's button icons.
#include <base/testing/temp_dir.h>
#include <base/testing/x_session.h>
#include <fenra/platform/caption.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

using namespace fenra::platform::caption;
using base::testing::XSession;
namespace fs = std::filesystem;

namespace {

// What decode reads back from an icon; centre stays 0 for an image without an alpha channel.
struct Png {
    int width = 0;
    int height = 0;
    guint32 centre = 0;  // RGBA of the centre pixel
};

// Decodes a "data:image/png;base64," URL the way the page will use it.
std::optional<Png> decode(const std::string& url) {
    constexpr std::string_view kPrefix = "data:image/png;base64,";
    // An empty body or a character outside the base64 alphabet, line breaks included, is refused
    // here; GLib's decoder would skip such characters silently.
    if (!url.starts_with(kPrefix) ||
        !std::regex_match(url.substr(kPrefix.size()), std::regex("[A-Za-z0-9+/]+=*"))) {
        return std::nullopt;
    }
    gsize size = 0;
    g_autofree guchar* bytes = g_base64_decode(url.c_str() + kPrefix.size(), &size);
    g_autoptr(GdkPixbufLoader) loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!gdk_pixbuf_loader_write(loader, bytes, size, nullptr) ||
        !gdk_pixbuf_loader_close(loader, nullptr)) {
        return std::nullopt;
    }
    // Owned by the loader, so it is read before the loader goes out of scope.
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    Png png{gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf), 0};
    if (gdk_pixbuf_get_n_channels(pixbuf) == 4) {
        const guchar* p =
            gdk_pixbuf_get_pixels(pixbuf) +
            (static_cast<ptrdiff_t>(png.height / 2) * gdk_pixbuf_get_rowstride(pixbuf)) +
            (static_cast<ptrdiff_t>(png.width / 2) * 4);
        // Packed as 0xRRGGBBAA, the form gdk_pixbuf_fill takes, so a test can compare it with the
        // colour it gave write_png. Opaque red is 0xff0000ff.
        png.centre = (guint32{p[0]} << 24) | (guint32{p[1]} << 16) | (guint32{p[2]} << 8) | p[3];
    }
    return png;
}

void write_png(const fs::path& path, int size, guint32 rgba) {
    g_autoptr(GdkPixbuf) pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, size, size);
    gdk_pixbuf_fill(pixbuf, rgba);
    // A failed assertion marks the test as failed but returns from this helper alone.
    ASSERT_TRUE(gdk_pixbuf_save(pixbuf, path.c_str(), "png", nullptr, nullptr));
}

// Runs its tests with GTK on a display and with the home and configuration directories inside a
// temporary one, so the user's own files are not picked up there. Environment variables and GTK
// settings last for the process and are not put back, so a test must set the ones it relies on.
class AppearanceOnDisplay : public ::testing::Test {
  protected:
    void SetUp() override {
        XSession::get();
        setenv("HOME", dir_.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
        unsetenv("XDG_CURRENT_DESKTOP");
        settings_ = gtk_settings_get_default();
        ASSERT_NE(settings_, nullptr);
    }
    void use_icon_theme(const char* name) {
        g_object_set(settings_, "gtk-icon-theme-name", name, nullptr);
    }

    base::testing::TempDir temp_dir_{"fenra-appearance-gtk"};
    // Initialised from temp_dir_, so it must stay declared after it.
    const fs::path dir_ = temp_dir_.path();
    GtkSettings* settings_ = nullptr;
};

}  // namespace

TEST_F(AppearanceOnDisplay, ThemeIconsArePngDataUrlsOfThirtyTwoPixels) {
    std::map<std::string, std::map<std::string, std::string>> by_theme;
    for (const char* theme : {"Adwaita", "breeze"}) {
        use_icon_theme(theme);
        const Appearance a = appearance();
        // A key whose icon cannot be loaded is left out, so the count shows that minimise,
        // maximise, restore and close were all found.
        ASSERT_EQ(a.icons.size(), 4U) << theme;
        for (const auto& [key, url] : a.icons) {
            const auto png = decode(url);
            ASSERT_TRUE(png) << theme << " " << key;
            EXPECT_EQ(png->width, 32) << theme << " " << key;
            EXPECT_EQ(png->height, 32) << theme << " " << key;
        }
        by_theme[theme] = a.icons;
    }
    // The icons follow the theme: Breeze's close is not Adwaita's.
    EXPECT_NE(by_theme["Adwaita"]["close"], by_theme["breeze"]["close"]);
    // Catches the two keys ending up with the same picture.
    EXPECT_NE(by_theme["breeze"]["maximise"], by_theme["breeze"]["restore"]);
}

TEST_F(AppearanceOnDisplay, AnIconThatCannotBeLoadedFallsBackToTheSecondName) {
    // A theme whose symbolic minimise and restore icons are broken files. Its plain restore
    // icon is red; its symbolic close icon is a 16-pixel blue square.
    const fs::path theme = dir_ / "icons/fenra-test";
    fs::create_directories(theme / "actions");
    // Scalable with sizes 1 to 512 makes the directory match any size in that range, so the files
    // are found whether 16 or 32 pixels are asked for.
    std::ofstream(theme / "index.theme") << "[Icon Theme]\nName=fenra-test\nDirectories=actions\n\n"
                                            "[actions]\nSize=32\nType=Scalable\nMinSize=1\n"
                                            "MaxSize=512\n";
    // The file exists, so finding it succeeds and it is the decoding that fails, which is the case
    // under test.
    std::ofstream(theme / "actions/window-minimize-symbolic.png") << "not a png";
    std::ofstream(theme / "actions/window-restore-symbolic.png") << "not a png";
    write_png(theme / "actions/window-restore.png", 32, 0xff0000ff);
    write_png(theme / "actions/window-close-symbolic.png", 16, 0x0000ffff);
    gtk_icon_theme_prepend_search_path(gtk_icon_theme_get_default(), (dir_ / "icons").c_str());
    use_icon_theme("fenra-test");

    const Appearance a = appearance();
    // No theme on this machine has a plain window-minimize: the key is left out.
    EXPECT_FALSE(a.icons.contains("minimise"));
    ASSERT_TRUE(a.icons.contains("restore"));
    // Red comes from the plain window-restore file, which shows that the second name was used.
    EXPECT_EQ(decode(a.icons.at("restore"))->centre, 0xff0000ffU);
    ASSERT_TRUE(a.icons.contains("close"));
    const auto close = decode(a.icons.at("close"));
    EXPECT_EQ(close->width, 32);  // forced to 32 from the 16-pixel file
    // A file of one solid colour keeps that colour when enlarged, so the centre can be compared
    // exactly.
    EXPECT_EQ(close->centre, 0x0000ffffU);
    // Not in the test theme: found in the fallback theme.
    EXPECT_TRUE(a.icons.contains("maximise"));
}

TEST_F(AppearanceOnDisplay, GtkDecorationLayoutIsPassedOnAsItStands) {
    // The empty string, the stray space, the repeated close and the spacer entry must all come
    // through unchanged.
    for (const char* layout :
         {"close,minimize:maximize", "", "menu: minimize,close,close,spacer"}) {
        g_object_set(settings_, "gtk-decoration-layout", layout, nullptr);
        EXPECT_EQ(appearance().layout, layout);
    }
}

TEST_F(AppearanceOnDisplay, KwinOverridesGtkAndTheOwnDesktopOverridesBoth) {
    g_object_set(settings_, "gtk-decoration-layout", "close:", nullptr);
    fs::create_directories(dir_ / "config");
    std::ofstream(dir_ / "config/kwinrc")
        << "[org.kde.kdecoration2]\nButtonsOnLeft=X\nButtonsOnRight=IA\n";

    setenv("XDG_CURRENT_DESKTOP", "KDE", 1);
    EXPECT_EQ(appearance().layout, "close:minimize,maximize");
    // The same kwinrc is still there but no longer counts, so GTK's setting shows.
    setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
    EXPECT_EQ(appearance().layout, "close:");
    // With both names in the list, the own desktop wins over KDE and gives an empty layout.
    setenv("XDG_CURRENT_DESKTOP", "KDE:fenra", 1);
    EXPECT_EQ(appearance().layout, "");
}

TEST_F(AppearanceOnDisplay, OffTheGtkThreadNeitherIconsNorGtkLayoutButKwinStill) {
    use_icon_theme("Adwaita");
    g_object_set(settings_, "gtk-decoration-layout", "close:", nullptr);
    // Without this check the empty icons below could be due to a theme that is not installed.
    ASSERT_FALSE(appearance().icons.empty());  // on this thread GTK is consulted

    Appearance off;
    std::thread([&] { off = appearance(); }).join();
    EXPECT_TRUE(off.icons.empty());
    // GTK's setting is "close:" at this point, so this layout cannot have come from it.
    EXPECT_EQ(off.layout, ":minimize,maximize,close");

    setenv("XDG_CURRENT_DESKTOP", "KDE", 1);
    fs::create_directories(dir_ / "config");
    std::ofstream(dir_ / "config/kwinrc") << "[org.kde.kdecoration2]\nButtonsOnRight=X\n";
    std::thread([&] { off = appearance(); }).join();
    // The file has no ButtonsOnLeft, which leaves the side before the colon empty. GTK's "close:"
    // would have put the button on the other side.
    EXPECT_EQ(off.layout, ":close");
    EXPECT_TRUE(off.icons.empty());
}
