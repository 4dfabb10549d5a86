// The first page a window shows is a finished one: the window maps as its page starts
// loading, and its web view is painted over with the window's background until the page's
// ready promise settles, or until the cap passes. Window::when_ready waits for the same
// promise, then for the page's fonts and two frames. The real engine on a real X server; what
// the window shows is read back from the server.
#include <base/testing/x_session.h>
#include <base/webview/window.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

namespace fenra::webview {
namespace {

using namespace std::chrono_literals;
namespace test = base::testing;

// A page that is all red, whose ready promise settles when the test calls window.settle().
constexpr const char* kPage =
    "data:text/html,<style>html,body{margin:0;height:100%25;background:rgb(255,0,0)}</style>"
    "<script>window.TestReady = new Promise((settle) => { window.settle = settle; });</script>";

// A page whose ready promise the test rejects by calling window.fail().
constexpr const char* kFailingPage =
    "data:text/html,<style>html,body{margin:0;height:100%25;background:rgb(255,0,0)}</style>"
    "<script>window.TestReady = new Promise((settle, fail) => { window.fail = fail; });</script>";

// The same page, counting the presses and keys that reach it.
constexpr const char* kCountingPage =
    "data:text/html,<style>html,body{margin:0;height:100%25;background:rgb(255,0,0)}</style>"
    "<script>window.TestReady = new Promise((settle) => { window.settle = settle; });"
    "window.inputs = 0;"
    "addEventListener('mousedown', () => ++window.inputs);"
    "addEventListener('keydown', () => ++window.inputs);</script>";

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

bool is_page_red(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    return red > 200 && green < 60 && blue < 60;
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
    return is_page_red(pixel[0], pixel[1], pixel[2]);
}

// A draw handler of the web view that notes (in the bool at `drawn`) when the engine has drawn
// the page's red at the view's centre. Connected before the window connects its cover, it runs
// between the engine's drawing and the cover's, and sees what the cover has yet to hide.
gboolean note_page_drawn(GtkWidget* view, cairo_t* cr, gpointer drawn) {
    cairo_surface_t* target = cairo_get_target(cr);
    double x = gtk_widget_get_allocated_width(view) / 2.0;
    double y = gtk_widget_get_allocated_height(view) / 2.0;
    cairo_user_to_device(cr, &x, &y);
    double offset_x = 0;
    double offset_y = 0;
    cairo_surface_get_device_offset(target, &offset_x, &offset_y);
    const cairo_rectangle_int_t centre{static_cast<int>(x + offset_x),
                                       static_cast<int>(y + offset_y), 1, 1};
    cairo_surface_flush(target);
    cairo_surface_t* pixel = cairo_surface_map_to_image(target, &centre);
    if (cairo_surface_status(pixel) != CAIRO_STATUS_SUCCESS) {
        // Unmapping a failed image would put its error on the window's surface.
        cairo_surface_destroy(pixel);
        return FALSE;
    }
    const cairo_format_t format = cairo_image_surface_get_format(pixel);
    if (format == CAIRO_FORMAT_ARGB32 || format == CAIRO_FORMAT_RGB24) {
        std::uint32_t argb = 0;
        std::memcpy(&argb, cairo_image_surface_get_data(pixel), sizeof argb);
        if (is_page_red((argb >> 16) & 0xff, (argb >> 8) & 0xff, argb & 0xff)) {
            *static_cast<bool*>(drawn) = true;
        }
    }
    cairo_surface_unmap_image(target, pixel);
    return FALSE;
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

// The number `expression` gives in the page, once the engine has handled what was sent to it
// before (the page's input among it); -1 when it cannot be read.
int number_in_page(WebKitWebView* view, const char* expression) {
    std::optional<int> number;
    const std::string body = std::string("return ") + expression + ";";
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                WEBKIT_WEB_VIEW(source), result, nullptr);
            auto& answer = *static_cast<std::optional<int>*>(data);
            answer =
                value != nullptr && jsc_value_is_number(value) ? jsc_value_to_int32(value) : -1;
            if (value != nullptr) {
                g_object_unref(value);
            }
        },
        &number);
    return test::run_until([&] { return number.has_value(); }, 60s) ? *number : -1;
}

// A press in the middle of the window and a key, as a person makes them (XTest), handled by
// GTK before this returns.
void press_and_type(GtkWindow* window) {
    test::XSession::run({"xdotool", "mousemove", "--window", std::to_string(test::xid(window)),
                         "160", "100", "click", "1", "key", "a"});
    EXPECT_TRUE(test::catch_up_with_server());
}

// The page has loaded and the engine has drawn two frames of it.
constexpr const char* kRendered =
    "if (document.readyState !== 'complete') {"
    "  await new Promise((loaded) => addEventListener('load', loaded, {once: true}));"
    "}"
    "await new Promise((framed) => requestAnimationFrame(() => requestAnimationFrame(framed)));";

// Ten frames drawn: well past the point where a wait that did not hold for the page's
// promise, asked before this, would have answered.
constexpr const char* kTenFrames =
    "for (let i = 0; i < 10; ++i) {"
    "  await new Promise((framed) => requestAnimationFrame(framed));"
    "}";

class WindowCover : public ::testing::Test {
  protected:
    void SetUp() override { test::XSession::get(); }
    void TearDown() override { close_window(); }

    void close_window() {
        if (window_) {
            gtk_widget_destroy(GTK_WIDGET(window_->gtk_window()));
            window_.reset();
        }
    }

    // A window whose page is not loading yet.
    Window& create(const WindowConfig& config) {
        auto view = glib::GObjectPtr<WebKitWebView>::adopt(
            WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new())));
        g_signal_connect_after(view.get(), "draw", G_CALLBACK(note_page_drawn), &page_drawn_);
        window_ = std::make_unique<Window>(config, std::move(view));
        return *window_;
    }

    Window& open(const WindowConfig& config, const char* page = kPage) {
        Window& window = create(config);
        window.load_page(page);
        return window;
    }

    // Opens a window whose first page someone waits for with when_ready, noting when the page
    // has loaded (in a handler connected after the window's own) and when the wait answers.
    Window& open_waiting(const WindowConfig& config, const char* page) {
        Window& window = create(config);
        g_signal_connect(window.web_view(), "load-changed",
                         G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer loaded) {
                             if (event == WEBKIT_LOAD_FINISHED) {
                                 *static_cast<bool*>(loaded) = true;
                             }
                         }),
                         &loaded_);
        window.when_ready([this] { ++ready_; });
        window.load_page(page);
        return window;
    }

    std::unique_ptr<Window> window_;
    // The engine has drawn the page's red into the window, under the cover if there is one.
    bool page_drawn_ = false;
    bool loaded_ = false;
    // How many times when_ready has called back.
    int ready_ = 0;
};

TEST_F(WindowCover, KeepsAnUnreadyPageCoveredInAShownWindowUntilItsPromiseSettles) {
    Window& window = open(config("TestReady", 600'000));
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(window.gtk_window())))
        << "the window shows as its page starts loading";
    // Once the engine's red has been drawn into the window, what the window shows would be
    // that red had nothing covered it.
    ASSERT_TRUE(test::run_until([&] { return page_drawn_; }, 60s))
        << "the engine never drew the page into the window";
    EXPECT_FALSE(shows_page(window.gtk_window())) << "the rendered page is still covered";

    ASSERT_TRUE(run_in_page(window.web_view(), "window.settle();"));
    EXPECT_TRUE(test::run_until([&] { return shows_page(window.gtk_window()); }))
        << "the page shows once its promise has settled";
}

TEST_F(WindowCover, ACoveredPageTakesNoInputAndAnUncoveredOneDoes) {
    Window& window = open(config("TestReady", 600'000), kCountingPage);
    ASSERT_TRUE(test::run_until([&] { return page_drawn_; }, 60s));
    gtk_window_present(window.gtk_window());
    press_and_type(window.gtk_window());
    EXPECT_EQ(number_in_page(window.web_view(), "window.inputs"), 0)
        << "a press and a key reached the covered page";

    ASSERT_TRUE(run_in_page(window.web_view(), "window.settle();"));
    ASSERT_TRUE(test::run_until([&] { return shows_page(window.gtk_window()); }));
    press_and_type(window.gtk_window());
    EXPECT_TRUE(test::run_until([&] {
        return number_in_page(window.web_view(), "window.inputs") == 2;
    })) << "the uncovered page takes the press and the key";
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

TEST_F(WindowCover, WhenReadyWaitsForTheReadyPromiseHoweverItSettles) {
    struct Case {
        const char* page;
        const char* settle;
    } cases[] = {
        {kPage, "window.settle();"},
        {kFailingPage, "window.fail(new Error('the page could not start'));"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settle);
        loaded_ = false;
        ready_ = 0;
        Window& window = open_waiting(config("TestReady", 600'000), c.page);
        ASSERT_TRUE(test::run_until([&] { return loaded_; }, 60s));
        ASSERT_TRUE(run_in_page(window.web_view(), kTenFrames));
        EXPECT_EQ(ready_, 0) << "called back before the page's ready promise settled";

        ASSERT_TRUE(run_in_page(window.web_view(), c.settle));
        EXPECT_TRUE(test::run_until([&] { return ready_ == 1; }, 60s));
        close_window();
    }
}

TEST_F(WindowCover, WhenReadyAnswersForAPageWithoutAReadyPromise) {
    for (const char* promise : {"", "NoSuchPromise"}) {
        SCOPED_TRACE(promise);
        ready_ = 0;
        open_waiting(config(promise, 600'000), kPage);
        EXPECT_TRUE(test::run_until([&] { return ready_ == 1; }, 60s));
        close_window();
    }
}

TEST_F(WindowCover, WhenReadyAskedOnceThePageIsReadyAnswersToo) {
    Window& window = open_waiting(config("TestReady", 600'000), kPage);
    ASSERT_TRUE(test::run_until([&] { return loaded_; }, 60s));
    ASSERT_TRUE(run_in_page(window.web_view(), "window.settle();"));
    ASSERT_TRUE(test::run_until([&] { return ready_ == 1; }, 60s));

    window.when_ready([this] { ++ready_; });
    EXPECT_TRUE(test::run_until([&] { return ready_ == 2; }, 60s));
}

TEST_F(WindowCover, WhenReadyCallsNothingOnceTheWindowIsGone) {
    Window& window = open_waiting(config("TestReady", 600'000), kPage);
    ASSERT_TRUE(test::run_until([&] { return loaded_; }, 60s));
    auto view = glib::GObjectPtr<WebKitWebView>::ref(window.web_view());
    GtkWindow* shown = window.gtk_window();
    window_.reset();
    // The page settles after the wrapper has gone, and has drawn frames enough for a wait
    // that went on to have answered.
    ASSERT_TRUE(run_in_page(view.get(), "window.settle();"));
    ASSERT_TRUE(run_in_page(view.get(), kTenFrames));
    EXPECT_EQ(ready_, 0);
    gtk_widget_destroy(GTK_WIDGET(shown));
}

}  // namespace
}  // namespace fenra::webview
