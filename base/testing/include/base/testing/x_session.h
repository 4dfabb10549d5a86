#pragma once

// A real X server for one test process: Xvfb on a free display (-displayfd), GTK initialised
// on it, a private xcb connection to read back what the code under test did, and openbox when
// a test needs a window manager (maximising).

#include <gtk/gtk.h>
#include <sys/types.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace base::testing {

// One Xvfb process; stopped when dropped.
class Xvfb {
  public:
    // `extra` are further server arguments (for example "-extension", "COMPOSITE").
    explicit Xvfb(const std::vector<std::string>& extra = {});
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;
    const std::string& display() const { return display_; }

  private:
    pid_t pid_ = -1;
    std::string display_;
};

class XSession {
  public:
    // The process's session, started on first use: DISPLAY is set and gtk_init has run.
    static XSession& get();

    const std::string& display() const { return server_.display(); }
    xcb_connection_t* xcb() const { return xcb_; }
    xcb_window_t root() const;
    xcb_atom_t atom(const char* name) const;

    // Starts openbox once and waits until it manages the screen.
    void start_window_manager();
    bool has_window_manager() const { return window_manager_ > 0; }

    // Replaces the root's _NET_SUPPORTED on `connection` (the session's own by default),
    // keeping what a window manager put there, with or without _KDE_NET_WM_SHADOW, as a
    // compositor announcing the protocol would.
    void announce_shadow(bool announce, xcb_connection_t* connection = nullptr);

    // Runs an X client tool against the session's display (started first if need be) and
    // waits for it.
    static void run(const std::vector<std::string>& argv);

    ~XSession();

  private:
    XSession();
    Xvfb server_;
    xcb_connection_t* xcb_ = nullptr;
    pid_t window_manager_ = -1;
};

// Runs the GTK main loop until `done` holds or the deadline passes; returns `done()`.
bool run_until(const std::function<bool()>& done,
               std::chrono::milliseconds deadline = std::chrono::seconds(10));

// A shown, mapped toplevel of the given size holding a child that takes button presses (as
// the web view would). Destroyed by the caller with gtk_widget_destroy.
GtkWindow* show_window(int width, int height, GdkScreen* screen = nullptr);

// How many button presses reached the content of a window from show_window.
int content_presses(GtkWindow* window);

xcb_window_t xid(GtkWindow* window);

xcb_atom_t intern_atom(xcb_connection_t* c, const char* name);

// Waits until the X server has handled every request made on `c` so far.
void round_trip(xcb_connection_t* c);

// Waits until the X server has handled every request GDK has made so far, so that another
// connection sees their effect.
void sync_gdk();

// Runs the GTK main loop until GTK has handled every event the X server sent it in answer to
// requests made before the call, on GDK's connection or the session's: a property change made
// now on a window of its own comes back as an event after all of those. Whatever the code under
// test does at once in answer to them has then been done, and whatever it has not done was not
// brought about by them. False when that event did not come by the deadline.
[[nodiscard]] bool catch_up_with_server(
    std::chrono::milliseconds deadline = std::chrono::seconds(10));

// Reads a 32-bit property of `window`; empty when it is not there.
std::vector<std::uint32_t> read_cardinals(xcb_connection_t* c, xcb_window_t window,
                                          xcb_atom_t property);

}  // namespace base::testing
