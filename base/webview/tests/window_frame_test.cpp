// when_framed against a real X server, with this test as the window manager: it announces
// _NET_FRAME_EXTENTS the way a manager does and sets a window's extents when a case says so.
#include <base/testing/x_session.h>
#include <base/webview/frame.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>

namespace fenra::webview {
namespace {

using base::testing::catch_up_with_server;
using base::testing::run_until;
using base::testing::XSession;
using namespace std::chrono_literals;

constexpr std::array<std::uint32_t, 4> kExtents = {3, 4, 20, 6};  // left, right, top, bottom

// Makes this test the session's window manager as far as GDK's check goes: a check window
// naming itself, and _NET_SUPPORTED listing _NET_FRAME_EXTENTS.
void announce_frame_extents(XSession& session) {
    xcb_connection_t* c = session.xcb();
    const xcb_window_t check = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, check, session.root(), 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    const xcb_atom_t check_atom = session.atom("_NET_SUPPORTING_WM_CHECK");
    for (xcb_window_t target : {session.root(), check}) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, target, check_atom, XCB_ATOM_WINDOW, 32, 1,
                            &check);
    }
    const xcb_atom_t supported = session.atom("_NET_FRAME_EXTENTS");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, session.root(), session.atom("_NET_SUPPORTED"),
                        XCB_ATOM_ATOM, 32, 1, &supported);
    base::testing::round_trip(c);
}

void set_extents(XSession& session, GtkWindow* window, std::array<std::uint32_t, 4> extents) {
    base::testing::sync_gdk();  // the window GDK created must exist on the server first
    xcb_connection_t* c = session.xcb();
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, base::testing::xid(window),
                        session.atom("_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL, 32, 4,
                        extents.data());
    base::testing::round_trip(c);
}

// What the callback saw: how often it ran and the outer size at its first run.
struct Seen {
    int calls = 0;
    GdkRectangle outer{};
};

std::function<void()> record(GtkWindow* window, Seen& seen) {
    return [window, &seen] {
        if (seen.calls++ == 0) {
            gdk_window_get_frame_extents(gtk_widget_get_window(GTK_WIDGET(window)), &seen.outer);
        }
    };
}

GtkWindow* new_window() {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
    return GTK_WINDOW(window);
}

bool mapped(GtkWindow* window) {
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
    return gdk_window != nullptr && gdk_window_is_viewable(gdk_window);
}

// Runs the main loop until a wait as long as the fallback's, begun now, is over. GLib ends
// waits of one length in the order they began, so any the code began before has ended too.
[[nodiscard]] bool outlast_frame_wait() {
    bool over = false;
    g_timeout_add(
        kFrameWaitMs,
        +[](gpointer data) {
            *static_cast<bool*>(data) = true;
            return G_SOURCE_REMOVE;
        },
        &over);
    return run_until([&] { return over; }, std::chrono::milliseconds(kFrameWaitMs) + 10s);
}

class WhenFramed : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { announce_frame_extents(XSession::get()); }
    void TearDown() override {
        if (window != nullptr) {
            gtk_widget_destroy(GTK_WIDGET(window));
        }
    }
    XSession& session = XSession::get();
    GtkWindow* window = new_window();
    Seen seen;
};

TEST_F(WhenFramed, WaitsForExtentsTheManagerSetsAfterTheMap) {
    gtk_widget_show_all(GTK_WIDGET(window));
    when_framed(window, record(window, seen));
    ASSERT_TRUE(run_until([&] { return mapped(window); }));
    // Mapped, but not framed yet: the map has been handled and the code still waits.
    ASSERT_TRUE(catch_up_with_server());
    EXPECT_EQ(seen.calls, 0);

    // Called in answer to the extents themselves, not once the fallback wait is over.
    set_extents(session, window, kExtents);
    ASSERT_TRUE(catch_up_with_server());
    ASSERT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.outer.width, 400 + 3 + 4);
    EXPECT_EQ(seen.outer.height, 300 + 20 + 6);

    // Once only: later changes of the frame do not call again.
    set_extents(session, window, {1, 1, 1, 1});
    ASSERT_TRUE(catch_up_with_server());
    EXPECT_EQ(seen.calls, 1);
}

TEST_F(WhenFramed, ReadsExtentsSetBeforeTheMapWhenItArrives) {
    gtk_widget_realize(GTK_WIDGET(window));
    set_extents(session, window, kExtents);
    gtk_widget_show_all(GTK_WIDGET(window));
    when_framed(window, record(window, seen));
    ASSERT_TRUE(run_until([&] { return mapped(window); }));
    // Read as the map arrives, not once the fallback wait is over.
    ASSERT_TRUE(catch_up_with_server());
    ASSERT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.outer.width, 400 + 3 + 4);
    EXPECT_EQ(seen.outer.height, 300 + 20 + 6);
}

TEST_F(WhenFramed, AManagerThatNeverSetsThemIsWaitedForOnlyAWhile) {
    gtk_widget_show_all(GTK_WIDGET(window));
    when_framed(window, record(window, seen));
    ASSERT_TRUE(run_until([&] { return seen.calls > 0; }));
    EXPECT_EQ(seen.outer.width, 400);  // no frame to count
    EXPECT_EQ(seen.outer.height, 300);
    // Once only: neither extents that come late nor the end of another wait call again.
    set_extents(session, window, kExtents);
    ASSERT_TRUE(catch_up_with_server());
    ASSERT_TRUE(outlast_frame_wait());
    EXPECT_EQ(seen.calls, 1);
}

TEST_F(WhenFramed, AHiddenWindowIsReadyAtOnce) {
    gtk_widget_realize(GTK_WIDGET(window));
    when_framed(window, record(window, seen));
    EXPECT_EQ(seen.calls, 1);
}

TEST_F(WhenFramed, AWindowDestroyedFirstNeverCalls) {
    gtk_widget_show_all(GTK_WIDGET(window));
    // Only counts: a call would come after the window is gone.
    when_framed(window, [this] { ++seen.calls; });
    ASSERT_TRUE(run_until([&] { return mapped(window); }));
    // Destroyed while the wait is on: the map has been handled and the extents have not come.
    ASSERT_TRUE(catch_up_with_server());
    ASSERT_EQ(seen.calls, 0);
    gtk_widget_destroy(GTK_WIDGET(window));
    window = nullptr;
    ASSERT_TRUE(outlast_frame_wait());
    EXPECT_EQ(seen.calls, 0);
}

}  // namespace
}  // namespace fenra::webview
