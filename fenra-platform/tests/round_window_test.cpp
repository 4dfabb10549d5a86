// The corner shape as the X server holds it, read back through the SHAPE extension.
#include <base/testing/x_session.h>
#include <fenra/platform/caption.h>
#include <gtest/gtest.h>
#include <xcb/shape.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

using namespace fenra::platform::caption;
using namespace base::testing;

namespace {

// Applies rounded corners to real GTK windows and compares the server's bounding shape with the
// expected one, pixel by pixel. read_shape() fetches the region, wrong_pixel() checks it against
// row_insets(), and expect_rounded() repeats both while the main loop runs, because the shape
// arrives late. The tests cover a single apply() and the lasting behaviour that install_controls()
// sets up through resizing, maximising and restoring. The desktop variable has to be set before
// the shape is applied, since it decides the radius.
struct Shape {
    bool shaped = false;
    std::vector<xcb_rectangle_t> rectangles;

    // Rectangles are half-open: one with x = 5 and width 290 covers the columns 5 to 294.
    [[nodiscard]] bool contains(int x, int y) const {
        return std::ranges::any_of(rectangles, [x, y](const xcb_rectangle_t& r) {
            return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
        });
    }
};

Shape read_shape(xcb_window_t window) {
    // Pushes GDK's pending requests to the server first, so that the queries below do not see an
    // older state.
    sync_gdk();
    xcb_connection_t* c = XSession::get().xcb();
    Shape shape;
    auto* extents = xcb_shape_query_extents_reply(c, xcb_shape_query_extents(c, window), nullptr);
    // A failed query counts as unshaped. The flag is needed besides the rectangles, which alone
    // cannot tell an unshaped window from one shaped to its full bounds.
    shape.shaped = extents != nullptr && extents->bounding_shaped != 0;
    std::free(extents);
    auto* reply = xcb_shape_get_rectangles_reply(
        c, xcb_shape_get_rectangles(c, window, XCB_SHAPE_SK_BOUNDING), nullptr);
    if (reply != nullptr) {
        const auto* r = xcb_shape_get_rectangles_rectangles(reply);
        // The rectangles lie inside the reply's memory, so they are copied before the reply is
        // freed.
        shape.rectangles.assign(r, r + xcb_shape_get_rectangles_rectangles_length(reply));
    }
    std::free(reply);
    return shape;
}

// Whether exactly the pixels not cut off a corner of radius r are inside the shape; the
// first pixel that is wrong otherwise.
std::optional<std::string> wrong_pixel(const Shape& shape, int w, int h, int radius) {
    if (!shape.shaped) {
        return "the window has no shape";
    }
    const auto insets = round_window::row_insets(radius);
    for (int y = 0; y < h; ++y) {
        // Distance to the nearer of the top and bottom edges, so one list of insets serves both.
        // In a window 200 high, row 199 gives 0, the same as row 0.
        const int from_edge = std::min(y, h - 1 - y);
        const int inset = from_edge < radius ? insets[static_cast<std::size_t>(from_edge)] : 0;
        for (int x = 0; x < w; ++x) {
            // With radius 8 and width 300 the first row has inset 5: columns 5 to 294 must be
            // inside and the five at each end outside.
            if (shape.contains(x, y) != (x >= inset && x < w - inset)) {
                return "pixel " + std::to_string(x) + "," + std::to_string(y);
            }
        }
    }
    return std::nullopt;
}

// GDK hands a new shape to the X server from its main loop, not at once.
void expect_rounded(GtkWindow* window, int w, int h, int radius) {
    std::optional<std::string> wrong;
    // The assignment inside the condition keeps the latest mismatch for the message below.
    run_until([&] { return !(wrong = wrong_pixel(read_shape(xid(window)), w, h, radius)); });
    // The streamed part is evaluated only when the check fails, so *wrong is not read while the
    // optional is empty.
    EXPECT_FALSE(wrong) << *wrong << " for radius " << radius << " in " << w << "x" << h;
}

class RoundWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        XSession::get();
        unsetenv("XDG_CURRENT_DESKTOP");
    }
    void TearDown() override {
        // Stays null in a test that creates and destroys its own windows.
        if (window_ != nullptr) {
            gtk_widget_destroy(GTK_WIDGET(window_));
        }
    }
    GtkWindow* window_ = nullptr;
};

}  // namespace

TEST_F(RoundWindow, CornersFollowTheDesktopsRadius) {
    for (const auto& [desktop, radius] : {std::pair{"", 8}, std::pair{"ubuntu:GNOME", 12}}) {
        setenv("XDG_CURRENT_DESKTOP", desktop, 1);
        GtkWindow* window = show_window(300, 200);
        // Proves that the window starts unshaped, so the shape found later comes from apply().
        ASSERT_FALSE(read_shape(xid(window)).shaped);
        round_window::apply(window);
        expect_rounded(window, 300, 200, radius);
        gtk_widget_destroy(GTK_WIDGET(window));
    }
}

TEST_F(RoundWindow, RadiusIsLimitedByHalfTheWindow) {
    setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
    window_ = show_window(10, 10);
    round_window::apply(window_);
    // GNOME asks for 12, but half of 10 is 5, so the corners meet without overlapping.
    expect_rounded(window_, 10, 10, 5);
}

TEST_F(RoundWindow, TheShapeFollowsSizeAndMaximisedStateOnceInstalled) {
    // Maximising is carried out by a window manager, so one has to be running before the window is
    // shown.
    XSession::get().start_window_manager();
    window_ = show_window(400, 300);
    install_controls(window_);
    expect_rounded(window_, 400, 300, 8);

    // No frame from the window manager: the Motif hints ask for no decorations.
    const auto hints = read_cardinals(XSession::get().xcb(), xid(window_),
                                      XSession::get().atom("_MOTIF_WM_HINTS"));
    ASSERT_GE(hints.size(), 3U);
    EXPECT_NE(hints[0] & 2U, 0U);  // the decorations field is set
    EXPECT_EQ(hints[2], 0U);       // and names none

    gtk_window_resize(window_, 500, 350);
    expect_rounded(window_, 500, 350, 8);

    gtk_window_maximize(window_);
    ASSERT_TRUE(run_until([&] { return gtk_window_is_maximized(window_); }));
    // Maximised windows must be fully rectangular, so the shape is removed and not merely
    // recomputed for the new size.
    ASSERT_TRUE(run_until([&] { return !read_shape(xid(window_)).shaped; }))
        << "a maximised window keeps its rounded shape";

    gtk_window_unmaximize(window_);
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
    // Waits for both the state and the size, since the two changes need not arrive together.
    ASSERT_TRUE(run_until([&] {
        return !gtk_window_is_maximized(window_) && gdk_window_get_width(gdk_window) == 500;
    }));
    expect_rounded(window_, 500, 350, 8);
}
