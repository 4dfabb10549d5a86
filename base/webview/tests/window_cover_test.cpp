// The first page a window shows is a finished one: the window maps as its page starts
// loading, and its web view is painted over with the window's background until the page's
// ready promise settles, or until the cap passes. The real engine on a real X server; what
// the window shows is read back from the server.
#include <base/webview/window.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "x_session.h"

namespace fenra::webview {
namespace {

using namespace std::chrono_literals;

// A page that is all red, whose ready promise settles when the test calls window.settle().
constexpr const char* kPage =
    "data:text/html,<style>html,body{margin:0;height:100%25;background:rgb(255,0,0)}</style>"
    "<script>window.TestReady = new Promise((settle) => { window.settle = settle; });</script>";

WindowConfig config(std::string ready_promise, unsigned cap_ms) {
    WindowConfig config;
    config.label = "main";
    config.title = "cover";
    config.inner_size = {320, 200};
    config.decorations = false;
    config.ready_promise = std::move(ready_promise);
    config.ready_cap_ms = cap_ms;
    return config;
}

// Whether the window, as the X server holds it, shows the page's red at its centre.
bool shows_page(GtkWindow* window) {
    test::sync_gdk();
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
    if (gdk_window == nullptr || !gdk_window_is_viewable(gdk_window)) {
        return false;
    }
    auto pixbuf = glib::GObjectPtr<GdkPixbuf>::adopt(
        gdk_pixbuf_get_from_window(gdk_window, gdk_window_get_width(gdk_window) / 2,
                                   gdk_window_get_height(gdk_window) / 2, 1, 1));
    if (!pixbuf) {
        return false;
    }
    const guchar* pixel = gdk_pixbuf_read_pixels(pixbuf.get());
    return pixel[0] > 200 && pixel[1] < 60 && pixel[2] < 60;
}

// Runs `script` in the page and the main loop until its promise settles.
bool run_in_page(WebKitWebView* view, const char* script) {
    bool done = false;
    webkit_web_view_call_async_javascript_function(
        view, script, -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                WEBKIT_WEB_VIEW(source), result, nullptr);
            if (value != nullptr) {
                g_object_unref(value);
            }
            *static_cast<bool*>(data) = true;
        },
        &done);
    return test::run_until([&] { return done; }, 60s);
}

// The page has loaded and the engine has drawn two frames of it.
constexpr const char* kRendered =
    "if (document.readyState !== 'complete') {"
    "  await new Promise((loaded) => addEventListener('load', loaded, {once: true}));"
    "}"
    "await new Promise((framed) => requestAnimationFrame(() => requestAnimationFrame(framed)));";

class WindowCover : public ::testing::Test {
  protected:
    void SetUp() override { test::XSession::get(); }
    void TearDown() override {
        if (window_) {
            gtk_widget_destroy(GTK_WIDGET(window_->gtk_window()));
            window_.reset();
        }
    }

    Window& open(const WindowConfig& config) {
        auto view = glib::GObjectPtr<WebKitWebView>::adopt(
            WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new())));
        window_ = std::make_unique<Window>(config, std::move(view));
        window_->load_page(kPage);
        return *window_;
    }

    std::unique_ptr<Window> window_;
};

TEST_F(WindowCover, KeepsAnUnreadyPageCoveredInAShownWindowUntilItsPromiseSettles) {
    Window& window = open(config("TestReady", 600'000));
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(window.gtk_window())))
        << "the window shows as its page starts loading";
    ASSERT_TRUE(run_in_page(window.web_view(), kRendered));
    test::run_until([] { return false; }, 300ms);  // time for the window to draw those frames
    EXPECT_FALSE(shows_page(window.gtk_window())) << "the rendered page is still covered";

    ASSERT_TRUE(run_in_page(window.web_view(), "window.settle();"));
    EXPECT_TRUE(test::run_until([&] { return shows_page(window.gtk_window()); }))
        << "the page shows once its promise has settled";
}

TEST_F(WindowCover, UncoversAPageThatIsNeverReadyOnceTheCapHasPassed) {
    Window& window = open(config("TestReady", 300));
    EXPECT_TRUE(test::run_until([&] { return shows_page(window.gtk_window()); }));
}

TEST_F(WindowCover, NeverCoversAPageWithoutAReadyPromise) {
    Window& window = open(config("", 600'000));
    ASSERT_TRUE(run_in_page(window.web_view(), kRendered));
    EXPECT_TRUE(test::run_until([&] { return shows_page(window.gtk_window()); }));
}

TEST_F(WindowCover, UncoversAPageWhoseScriptHasNoSuchPromise) {
    Window& window = open(config("NoSuchPromise", 600'000));
    EXPECT_TRUE(test::run_until([&] { return shows_page(window.gtk_window()); }));
}

}  // namespace
}  // namespace fenra::webview
