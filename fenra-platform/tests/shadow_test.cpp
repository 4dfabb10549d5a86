// The shadow as a compositor would find it: the _KDE_NET_WM_SHADOW property, the pixmaps it
// names and their pixels, on a real X server with openbox for maximising.
#include <base/testing/x_session.h>
#include <fenra/platform/caption.h>
#include <fenra/platform/shadow.h>
#include <gtest/gtest.h>
// After gtest: Xlib's headers define None and Bool as macros.
#include <gdk/gdkx.h>

#include <cstddef>
#include <cstdlib>

using namespace fenra::platform;
using namespace base::testing;

namespace {

// Installs the shadow on real windows and reads back what a compositor would: a property of twelve
// values, eight pixmap ids followed by four paddings. The helpers turn that property into geometry
// and pixels, which are compared with the tile table and with the same regions cut from the
// computed canvas. The fixture starts a window manager and announces the protocol before any
// window exists, because install() looks for the announcement when it is called. The tests then
// change one condition at a time: the announcement, the screen's depth, the maximised state,
// focus, the theme or the scale.
struct Geometry {
    int width = 0, height = 0, depth = 0;
};

std::optional<Geometry> pixmap_geometry(xcb_connection_t* c, std::uint32_t pixmap) {
    auto* reply = xcb_get_geometry_reply(c, xcb_get_geometry(c, pixmap), nullptr);
    // The server answers with an error for an id that names nothing, which arrives as a null
    // reply. The tests use this to tell that a pixmap has been freed.
    if (reply == nullptr) {
        return std::nullopt;
    }
    Geometry g{reply->width, reply->height, reply->depth};
    std::free(reply);
    return g;
}

// A pixmap's pixels as native ARGB values, read in the server's byte order.
std::vector<std::uint32_t> pixels(xcb_connection_t* c, std::uint32_t pixmap, int w, int h) {
    // Asks for all planes of the whole pixmap. Its size must be known beforehand, because a
    // rectangle reaching outside the pixmap makes the request fail.
    auto* reply = xcb_get_image_reply(
        c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, 0, 0, static_cast<std::uint16_t>(w),
                      static_cast<std::uint16_t>(h), ~0U),
        nullptr);
    std::vector<std::uint32_t> out;
    if (reply == nullptr) {
        // An empty result cannot equal a tile's expected pixels, so a failed read shows up as a
        // mismatch in the callers.
        return out;
    }
    const bool msb = xcb_get_setup(c)->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
    const std::uint8_t* data = xcb_get_image_data(reply);
    for (int i = 0; i < w * h; ++i) {
        // Four bytes for each pixel and no padding between rows, as rows of 32-bit pixels already
        // end on a 32-bit boundary.
        const std::uint8_t* p = data + (static_cast<ptrdiff_t>(i * 4));
        // For example, the bytes 00 00 00 4B from a least-significant-first server become
        // 0x4B000000: black with alpha 75.
        out.push_back(msb ? (std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 |
                             std::uint32_t{p[2]} << 8 | p[3])
                          : (std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 |
                             std::uint32_t{p[1]} << 8 | p[0]));
    }
    std::free(reply);
    return out;
}

// The canvas's pixels under tile `index` at scale 1.
std::vector<std::uint32_t> cut(const std::vector<std::uint32_t>& canvas, std::size_t index) {
    const auto& t = shadow::kTiles[index];
    std::vector<std::uint32_t> out;
    for (int row = t.y; row < t.y + t.height; ++row) {
        for (int col = t.x; col < t.x + t.width; ++col) {
            // The canvas is 257 pixels wide at scale 1. Rows are walked top to bottom and left to
            // right, the order in which pixels() returns them, so the two vectors can be compared
            // directly.
            out.push_back(canvas[(static_cast<std::size_t>(row) * 257) + col]);
        }
    }
    return out;
}

class WindowShadow : public ::testing::Test {
  protected:
    void SetUp() override {
        // Without a desktop name the radius is 8, the value that the tests pass to fallback().
        unsetenv("XDG_CURRENT_DESKTOP");
        XSession::get().start_window_manager();
        // Announced afresh for each test, as a test may have withdrawn it on the shared session.
        XSession::get().announce_shadow(true);
        c_ = XSession::get().xcb();
        atom_ = XSession::get().atom("_KDE_NET_WM_SHADOW");
    }
    void TearDown() override {
        for (GtkWindow* w : windows_) {
            gtk_widget_destroy(GTK_WIDGET(w));
        }
        if (provider_ != nullptr) {
            // The provider is attached to the screen, not to a window, so it would go on styling
            // the windows of later tests if it stayed.
            gtk_style_context_remove_provider_for_screen(gdk_screen_get_default(),
                                                         GTK_STYLE_PROVIDER(provider_));
            // Gives up the fixture's own reference from gtk_css_provider_new(); the screen's was
            // dropped by the removal above.
            g_object_unref(provider_);
        }
    }

    // The fixture keeps the window and destroys it in TearDown, so tests must not destroy it
    // themselves.
    GtkWindow* window(int w = 400, int h = 300) {
        windows_.push_back(show_window(w, h));
        return windows_.back();
    }
    // Asks the window manager to focus `w`, as a pager would (it may refuse an application).
    static void activate(GtkWindow* w) {
        XSession::run({"xdotool", "windowactivate", std::to_string(xid(w))});
    }

    std::vector<std::uint32_t> property(GtkWindow* w) { return read_cardinals(c_, xid(w), atom_); }

    // A theme whose decoration draws no shadow, so the computed one is published.
    void theme_without_shadow() {
        provider_ = gtk_css_provider_new();
        gtk_css_provider_load_from_data(provider_, "decoration { box-shadow: none; }", -1, nullptr);
        // User priority ranks above the theme's, so this rule overrides the theme's box-shadow.
        gtk_style_context_add_provider_for_screen(gdk_screen_get_default(),
                                                  GTK_STYLE_PROVIDER(provider_),
                                                  GTK_STYLE_PROVIDER_PRIORITY_USER);
    }

    void expect_published(GtkWindow* w, int scale) {
        const auto values = property(w);
        // Guards the indexing below. A failed ASSERT leaves this helper only; the calling test
        // carries on.
        ASSERT_EQ(values.size(), 12U);
        for (std::size_t i = 0; i < 8; ++i) {
            const auto g = pixmap_geometry(c_, values[i]);
            ASSERT_TRUE(g) << "pixmap " << i << " does not exist";
            EXPECT_EQ(g->width, shadow::kTiles[i].width * scale) << "tile " << i;
            EXPECT_EQ(g->height, shadow::kTiles[i].height * scale) << "tile " << i;
            EXPECT_EQ(g->depth, 32) << "tile " << i;
        }
        for (std::size_t side = 8; side < 12; ++side) {
            // The padding grows with the scale: 64 at scale 1 and 128 at scale 2.
            EXPECT_EQ(values[side], 64U * scale);
        }
    }

    xcb_connection_t* c_ = nullptr;
    xcb_atom_t atom_ = 0;
    std::vector<GtkWindow*> windows_;
    GtkCssProvider* provider_ = nullptr;
};

}  // namespace

TEST_F(WindowShadow, PublishedWhenTheCompositorAnnouncesIt) {
    GtkWindow* w = window();
    shadow::install(w);
    expect_published(w, 1);
}

TEST_F(WindowShadow, NothingWhenTheProtocolIsNotAnnounced) {
    // Has to come before install(), which decides at that moment whether to do anything.
    XSession::get().announce_shadow(false);
    GtkWindow* w = window();
    shadow::install(w);
    EXPECT_TRUE(property(w).empty());
    // Nothing was connected either: a later scale change publishes nothing, even once the
    // protocol is announced.
    XSession::get().announce_shadow(true);
    GdkDisplay* display = gdk_display_get_default();
    gdk_x11_display_set_window_scale(display, 2);
    // The outcome is stored and checked at the end. Had the scale never changed, the empty
    // property would prove nothing about a later republication.
    const bool rescaled =
        run_until([&] { return gtk_widget_get_scale_factor(GTK_WIDGET(w)) == 2; });
    EXPECT_TRUE(property(w).empty());
    // The scale applies to the whole display, so it is put back for the tests that follow.
    gdk_x11_display_set_window_scale(display, 1);
    EXPECT_TRUE(rescaled);
}

TEST_F(WindowShadow, NothingOnAScreenWithoutA32BitDepth) {
    // Xvfb offers depth 32 only with its Composite extension.
    Xvfb plain({"-extension", "COMPOSITE"});
    GdkDisplay* display = gdk_display_open(plain.display().c_str());
    ASSERT_NE(display, nullptr);
    xcb_connection_t* other = xcb_connect(plain.display().c_str(), nullptr);
    // Announced on this second server as well, which leaves the missing depth as the reason for
    // publishing nothing.
    XSession::get().announce_shadow(true, other);

    GtkWindow* w = show_window(300, 200, gdk_display_get_default_screen(display));
    shadow::install(w);
    // Atom numbers belong to one server, so the name is interned again on this connection instead
    // of using atom_.
    EXPECT_TRUE(read_cardinals(other, xid(w), intern_atom(other, "_KDE_NET_WM_SHADOW")).empty());
    // The window goes before its display is closed. It was never added to windows_, so TearDown
    // does not touch it.
    gtk_widget_destroy(GTK_WIDGET(w));
    xcb_disconnect(other);
    gdk_display_close(display);
}

TEST_F(WindowShadow, WithdrawnWhileMaximisedAndRepublishedWithNewPixmaps) {
    GtkWindow* w = window();
    // Installing the controls also publishes the shadow, which is why there is no separate
    // shadow::install() call.
    caption::install_controls(w);
    const auto before = property(w);
    ASSERT_EQ(before.size(), 12U);

    gtk_window_maximize(w);
    // Both conditions are awaited together, as the state change and the withdrawal may become
    // visible at different times.
    ASSERT_TRUE(run_until([&] { return gtk_window_is_maximized(w) && property(w).empty(); }))
        << "the property outlived maximising";

    gtk_window_unmaximize(w);
    ASSERT_TRUE(run_until([&] { return !property(w).empty(); })) << "no shadow after restoring";
    const auto after = property(w);
    expect_published(w, 1);
    for (std::size_t i = 0; i < 8; ++i) {
        // Fresh ids show that the tiles were made again, and the next check shows that the old
        // ones were not left behind on the server.
        EXPECT_NE(after[i], before[i]);
        EXPECT_FALSE(pixmap_geometry(c_, before[i])) << "old pixmap " << i << " not freed";
    }
}

TEST_F(WindowShadow, FallbackPixelsFollowFocus) {
    // Must precede install(), or the first tiles published would be drawn from the theme's shadow.
    theme_without_shadow();
    GtkWindow* w = window();
    activate(w);
    // Focus is settled first, so that the first round of the loop sees the active shadow.
    ASSERT_TRUE(run_until([&] { return gtk_window_is_active(w); }));
    shadow::install(w);
    for (bool active : {true, false}) {
        if (!active) {
            // A second window takes the focus away, which has to make the first one publish the
            // lighter, inactive shadow.
            GtkWindow* other = window(200, 100);
            activate(other);
            ASSERT_TRUE(run_until([&] { return !gtk_window_is_active(w); }));
        }
        const auto expected = shadow::fallback(1, active, 8);
        ASSERT_TRUE(run_until([&] {
            const auto values = property(w);
            // The size is checked before values[0] is used. Waiting on the small top tile alone
            // keeps the polling cheap; all eight are compared once it matches.
            return values.size() == 12 && pixels(c_, values[0], 1, 80) == cut(expected, 0);
        })) << (active ? "active" : "inactive")
            << " top tile differs from the fallback";
        // Read again after the wait, since republishing replaces the pixmap ids.
        const auto values = property(w);
        for (std::size_t i = 0; i < 8; ++i) {
            const auto& t = shadow::kTiles[i];
            EXPECT_EQ(pixels(c_, values[i], t.width, t.height), cut(expected, i))
                << (active ? "active" : "inactive") << " tile " << i;
        }
    }
}

TEST_F(WindowShadow, TheThemesOwnShadowWhenItDrawsOne) {
    GtkWindow* w = window();
    shadow::install(w);
    const auto values = property(w);
    ASSERT_EQ(values.size(), 12U);
    const auto top = pixels(c_, values[0], 1, 80);
    // Needed for the next check: an empty vector from a failed read would also differ from the
    // fallback and pass.
    ASSERT_EQ(top.size(), 80U);
    EXPECT_NE(top, cut(shadow::fallback(1, gtk_window_is_active(w), 8), 0));
    // A value above 0x01FFFFFF has an alpha of at least 2, so the tile holds a visible shadow and
    // is not just different by being blank.
    EXPECT_TRUE(std::ranges::any_of(top, [](std::uint32_t p) { return p > 0x01FFFFFFU; }));
}

TEST_F(WindowShadow, ScaleFactorTwoDoublesTilesAndPaddings) {
    GtkWindow* w = window();
    shadow::install(w);
    expect_published(w, 1);
    GdkDisplay* display = gdk_display_get_default();
    gdk_x11_display_set_window_scale(display, 2);
    const bool doubled = run_until([&] {
        const auto values = property(w);
        // 128 is the first padding at scale 2, twice 64, and marks the point where the new
        // property has replaced the old one.
        return values.size() == 12 && values[8] == 128;
    });
    if (doubled) {
        expect_published(w, 2);
    }
    // Restored before the ASSERT below, which would leave the test early and pass scale 2 on to
    // the next one.
    gdk_x11_display_set_window_scale(display, 1);
    ASSERT_TRUE(doubled) << "no republication at scale 2";
}
