// The edge resize gesture under real pointer input (xdotool), with no window manager: GTK
// then moves the edge itself, so the new size shows that a resize drag really began.
#include <base/testing/x_session.h>
#include <fenra/platform/caption.h>
#include <gtest/gtest.h>

using namespace fenra::platform::caption;
using namespace base::testing;

namespace {

class ResizeGesture : public ::testing::Test {
  protected:
    void SetUp() override {
        XSession::get();
        window_ = show_window(400, 300);
        install_controls(window_);
        gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(window_)), &x_, &y_);
    }
    void TearDown() override {
        XSession::run({"xdotool", "mouseup", "1"});
        XSession::run({"xdotool", "mouseup", "3"});
        gtk_widget_destroy(GTK_WIDGET(window_));
    }

    static void pointer(const std::vector<std::string>& args) {
        std::vector<std::string> argv{"xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        XSession::run(argv);
    }
    [[nodiscard]] int width() const {
        return gdk_window_get_width(gtk_widget_get_window(GTK_WIDGET(window_)));
    }

    GtkWindow* window_ = nullptr;
    int x_ = 0;
    int y_ = 0;
};

}  // namespace

TEST_F(ResizeGesture, APressNearTheRightEdgeResizesTheWindow) {
    pointer({"mousemove", std::to_string(x_ + 400 - 3), std::to_string(y_ + 150)});
    pointer({"mousedown", "1"});
    for (int step = 1; step <= 6; ++step) {
        run_until([] { return false; }, std::chrono::milliseconds(30));
        pointer(
            {"mousemove", std::to_string(x_ + 400 - 3 + (step * 10)), std::to_string(y_ + 150)});
    }
    EXPECT_TRUE(run_until([&] { return width() >= 450; }))
        << "the window did not follow the pointer: width " << width();
    pointer({"mouseup", "1"});
    // The gesture claimed the press, so the content under the edge never saw it.
    EXPECT_EQ(content_presses(window_), 0);
}

TEST_F(ResizeGesture, PressesAwayFromTheEdgesOrWithAnotherButtonReachTheContent) {
    struct Case {
        const char* name;
        int dx, dy;
        const char* button;
    } cases[] = {
        {"10 pixels in from the left edge", 10, 150, "1"},
        {"the middle", 200, 150, "1"},
        {"secondary button at the edge", 397, 150, "3"},
    };
    int expected_presses = 0;
    for (const auto& c : cases) {
        pointer({"mousemove", std::to_string(x_ + c.dx), std::to_string(y_ + c.dy)});
        pointer({"mousedown", c.button});
        expected_presses = content_presses(window_) + 1;
        ASSERT_TRUE(run_until([&] { return content_presses(window_) >= expected_presses; }))
            << c.name;
        pointer({"mousemove", std::to_string(x_ + c.dx + 40), std::to_string(y_ + c.dy)});
        pointer({"mouseup", c.button});
        // Every pointer event sent so far has been handled before the size is read.
        ASSERT_TRUE(base::testing::catch_up_with_server()) << c.name;
        EXPECT_EQ(width(), 400) << c.name;
    }
}
