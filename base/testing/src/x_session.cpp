/*
 * Gives GTK tests an X server of their own and the means to wait for it. Xvfb starts the server
 * and learns its display number through a pipe; XSession points the environment at it, initialises
 * GTK and opens a second, plain xcb connection. Because GDK and the tests talk to the server over
 * different connections, sync_gdk, round_trip and catch_up_with_server put their requests and
 * events in order, while run_until drives the main loop until a condition holds.
 */
#include <base/testing/child.h>
#include <base/testing/x_session.h>
#include <fcntl.h>
#include <gtest/gtest.h>
// After gtest: Xlib's headers define None and Bool as macros.
#include <gdk/gdkx.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <tuple>

namespace base::testing {

namespace {

// Returns the child's pid at once, or -1 when fork fails. A failed exec shows up later, as exit
// status 127.
pid_t spawn(const std::vector<std::string>& argv, int display_fd = -1) {
    const pid_t pid = fork();
    if (pid == 0) {
        // A test that crashes must not leave its X server or window manager behind.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int null = open("/dev/null", O_RDWR);
        if (null < 0) {
            _exit(127);
        }
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        if (display_fd >= 0) {
            // dup2 onto the same number does nothing and would leave close-on-exec set, so that
            // case clears the flag by hand; a real dup2 copy starts without it.
            if (display_fd == 3) {
                fcntl(3, F_SETFD, 0);
            } else {
                dup2(display_fd, 3);
            }
        }
        std::vector<char*> args;
        args.reserve(argv.size() + 1);
        for (const auto& arg : argv) {
            args.push_back(const_cast<char*>(arg.c_str()));
        }
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    return pid;
}

}  // namespace

Xvfb::Xvfb(const std::vector<std::string>& extra) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    std::vector<std::string> argv = {"Xvfb",        "-displayfd", "3",         "-screen", "0",
                                     "1280x800x24", "-noreset",   "-nolisten", "tcp"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    pid_ = spawn(argv, fds[1]);
    // With the parent's write end closed, a server that dies early ends the read below instead of
    // leaving it waiting.
    close(fds[1]);
    std::string number;
    char c = 0;
    // The server picks a free display and writes its number and a newline: "99\n" becomes ":99".
    while (read(fds[0], &c, 1) == 1 && c != '\n') {
        number += c;
    }
    close(fds[0]);
    if (number.empty()) {
        // The destructor does not run for an object whose constructor throws, so the child is
        // stopped here.
        std::ignore = stop_child(pid_);
        throw std::runtime_error("Xvfb did not start");
    }
    display_ = ":" + number;
}

Xvfb::~Xvfb() {
    std::ignore = stop_child(pid_);
}

XSession& XSession::get() {
    static XSession session;
    return session;
}

XSession::XSession() {
    // GDK reads these when it opens the display, so they are set before gtk_init_check; programs
    // spawned later inherit them too.
    setenv("DISPLAY", server_.display().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    setenv("GDK_BACKEND", "x11", 1);
    if (!gtk_init_check(nullptr, nullptr)) {
        throw std::runtime_error("GTK could not open " + server_.display());
    }
    // A connection apart from GDK's: the server keeps no order between requests on the two unless
    // one side is synchronised first.
    xcb_ = xcb_connect(server_.display().c_str(), nullptr);
}

XSession::~XSession() {
    if (window_manager_ > 0) {
        std::ignore = stop_child(window_manager_);
    }
    xcb_disconnect(xcb_);
}

xcb_window_t XSession::root() const {
    return xcb_setup_roots_iterator(xcb_get_setup(xcb_)).data->root;
}

xcb_atom_t intern_atom(xcb_connection_t* c, const char* name) {
    // The 0 asks the server to create the atom if it does not exist yet. A failed request gives no
    // reply, which becomes XCB_ATOM_NONE.
    auto* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

xcb_atom_t XSession::atom(const char* name) const {
    return intern_atom(xcb_, name);
}

void XSession::start_window_manager() {
    if (window_manager_ > 0) {
        return;
    }
    window_manager_ = spawn({"openbox", "--sm-disable"});
    const xcb_atom_t check = atom("_NET_SUPPORTING_WM_CHECK");
    const xcb_atom_t desktop = atom("_NET_CURRENT_DESKTOP");
    const bool ready = run_until([&] {
        return !read_cardinals(xcb_, root(), check).empty() &&
               !read_cardinals(xcb_, root(), desktop).empty();
    });
    ASSERT_TRUE(ready) << "openbox did not start";
    // openbox announces itself before it has finished starting; a window mapped in between
    // may be managed half-way.
    run_until([] { return false; }, std::chrono::milliseconds(300));
}

void XSession::announce_shadow(bool announce, xcb_connection_t* connection) {
    xcb_connection_t* c = connection != nullptr ? connection : xcb_;
    const xcb_window_t root_window = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_atom_t supported = intern_atom(c, "_NET_SUPPORTED");
    const xcb_atom_t shadow = intern_atom(c, "_KDE_NET_WM_SHADOW");
    std::vector<std::uint32_t> atoms;
    // Dropping the atom first keeps a repeated announcement from listing it twice; withdrawing it
    // is the same path without the push.
    for (auto a : read_cardinals(c, root_window, supported)) {
        if (a != shadow) {
            atoms.push_back(a);
        }
    }
    if (announce) {
        atoms.push_back(shadow);
    }
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, root_window, supported, XCB_ATOM_ATOM, 32,
                        static_cast<std::uint32_t>(atoms.size()), atoms.data());
    round_trip(c);
}

void XSession::run(const std::vector<std::string>& argv) {
    get();  // the tool runs on the session's display, started first if need be
    const auto status = wait_for_child(spawn(argv));
    ASSERT_TRUE(status.has_value()) << argv[0] << ": " << status.error();
    ASSERT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        << argv[0] << " failed: " << describe_wait_status(*status);
}

void round_trip(xcb_connection_t* c) {
    // The focus itself is of no interest: a server handles one client's requests in order, so this
    // reply proves that the earlier ones on c were handled.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

void sync_gdk() {
    if (GdkDisplay* display = gdk_display_get_default()) {
        gdk_display_sync(display);
    }
}

namespace {

constexpr const char* kFenceProperty = "FENRA_TEST_FENCE";

// How many changes of the fence property have been made, and how many GTK has handled.
struct Fence {
    GtkWidget* window = nullptr;
    std::uint32_t sent = 0;
    std::uint32_t handled = 0;
};

Fence& the_fence() {
    static Fence fence = [] {
        Fence made;
        // Never shown: property changes are reported on a window whether it is mapped or not.
        made.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_widget_add_events(made.window, GDK_PROPERTY_CHANGE_MASK);
        gtk_widget_realize(made.window);
        // The handler reaches the fence through the_fence(), so it must not run while that static
        // is still being built; nothing in this initialiser runs the main loop.
        g_signal_connect(made.window, "property-notify-event",
                         G_CALLBACK(+[](GtkWidget*, GdkEventProperty* event, gpointer) {
                             if (event->atom == gdk_atom_intern_static_string(kFenceProperty)) {
                                 ++the_fence().handled;
                             }
                             return FALSE;
                         }),
                         nullptr);
        return made;
    }();
    return fence;
}

}  // namespace

bool catch_up_with_server(std::chrono::milliseconds deadline) {
    XSession& session = XSession::get();
    Fence& f = the_fence();
    // GDK's own requests must have reached the server before the fence is put up, and the
    // fence's window must exist there.
    sync_gdk();
    // Counting, not a flag, keeps calls apart: if call 2 timed out, its late event raises handled
    // to 2, and call 3 still waits for 3.
    const std::uint32_t value = ++f.sent;
    xcb_change_property(session.xcb(), XCB_PROP_MODE_REPLACE, xid(GTK_WINDOW(f.window)),
                        session.atom(kFenceProperty), XCB_ATOM_CARDINAL, 32, 1, &value);
    round_trip(session.xcb());
    // The server queues events for GDK's connection in order, so once this one is handled, GTK has
    // got through the events sent before it.
    return run_until([&] { return f.handled >= value; }, deadline);
}

// The condition is tested before the clock, so even a zero deadline gives it one try. It is called
// again after each round of events, so it must bear being repeated.
bool run_until(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// GTK must be initialised before the call, as the session is fetched only after the window is
// made. The window is returned even if the wait below runs out, and lives until it is destroyed
// explicitly.
GtkWindow* show_window(int width, int height, GdkScreen* screen) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (screen != nullptr) {
        gtk_window_set_screen(GTK_WINDOW(window), screen);
    }
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    // Takes every press that reaches it, as the web view does, and counts them.
    GtkWidget* child = gtk_event_box_new();
    g_signal_connect(
        child, "button-press-event", G_CALLBACK(+[](GtkWidget* box, GdkEvent*, gpointer) {
            const int count = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(box), "presses"));
            g_object_set_data(G_OBJECT(box), "presses", GINT_TO_POINTER(count + 1));
            return TRUE;
        }),
        nullptr);
    gtk_container_add(GTK_CONTAINER(window), child);
    gtk_widget_show_all(window);
    XSession& session = XSession::get();
    const xcb_atom_t frame_extents = session.atom("_NET_FRAME_EXTENTS");
    run_until([&] {
        GdkWindow* gdk_window = gtk_widget_get_window(window);
        return gdk_window != nullptr && gdk_window_is_viewable(gdk_window) &&
               gdk_window_get_width(gdk_window) == width &&
               // A window manager, when there is one, has framed the window.
               (!session.has_window_manager() || screen != nullptr ||
                !read_cardinals(session.xcb(), xid(GTK_WINDOW(window)), frame_extents).empty());
    });
    return GTK_WINDOW(window);
}

int content_presses(GtkWindow* window) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
    return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(child), "presses"));
}

// The window must be realized; before that it has no GdkWindow to ask.
xcb_window_t xid(GtkWindow* window) {
    return static_cast<xcb_window_t>(
        gdk_x11_window_get_xid(gtk_widget_get_window(GTK_WIDGET(window))));
}

std::vector<std::uint32_t> read_cardinals(xcb_connection_t* c, xcb_window_t window,
                                          xcb_atom_t property) {
    // Property changes GDK still has buffered must reach the server before it is asked over c.
    sync_gdk();
    auto* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096), nullptr);
    std::vector<std::uint32_t> values;
    // An absent property comes back with format 0, which gives an empty list, as a failed request
    // does. The length is in bytes: 12 bytes are 3 values.
    if (reply != nullptr && reply->format == 32) {
        const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
        values.assign(data, data + (xcb_get_property_value_length(reply) / 4));
    }
    std::free(reply);
    return values;
}

}  // namespace base::testing
