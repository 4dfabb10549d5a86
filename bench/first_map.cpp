// Exec to first visible window: starts a program on the X display in DISPLAY and prints how
// many milliseconds passed from just before its exec until the X server mapped its first
// top-level window (the first MapNotify of a managed window under the root). Then ends the
// program (SIGTERM) and waits for it.
//
//   first_map PROGRAM [ARG...]
//
// Without a window manager the server maps a window the moment its client asks, so the
// time is the program's own. Exits 1 when the program ends before it maps a window.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

struct ConnectionCloser {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: first_map PROGRAM [ARG...]\n");
        return 2;
    }
    int screen_number = 0;
    std::unique_ptr<xcb_connection_t, ConnectionCloser> connection(
        xcb_connect(nullptr, &screen_number));
    if (xcb_connection_has_error(connection.get()) != 0) {
        std::fprintf(stderr, "cannot open the display\n");
        return 2;
    }
    const xcb_setup_t* setup = xcb_get_setup(connection.get());
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screen_number; ++i) {
        xcb_screen_next(&screens);
    }
    const xcb_window_t root = screens.data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_void_cookie_t selected =
        xcb_change_window_attributes_checked(connection.get(), root, XCB_CW_EVENT_MASK, &mask);
    if (std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(
            xcb_request_check(connection.get(), selected), &std::free);
        error) {
        std::fprintf(stderr, "cannot watch the root window\n");
        return 2;
    }

    const auto started = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[1], argv + 1);
        _exit(127);
    }
    if (child < 0) {
        std::perror("fork");
        return 2;
    }
    const int fd = xcb_get_file_descriptor(connection.get());
    for (;;) {
        while (std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> event{
            xcb_poll_for_event(connection.get()), &std::free}) {
            if ((event->response_type & 0x7f) != XCB_MAP_NOTIFY) {
                continue;
            }
            const auto* map = reinterpret_cast<const xcb_map_notify_event_t*>(event.get());
            if (map->event != root || map->override_redirect != 0) {
                continue;
            }
            const std::chrono::duration<double, std::milli> elapsed =
                std::chrono::steady_clock::now() - started;
            std::printf("%.1f\n", elapsed.count());
            kill(child, SIGTERM);
            waitpid(child, nullptr, 0);
            return 0;
        }
        if (xcb_connection_has_error(connection.get()) != 0) {
            std::fprintf(stderr, "the display connection ended\n");
            break;
        }
        if (waitpid(child, nullptr, WNOHANG) == child) {
            std::fprintf(stderr, "%s ended before it mapped a window\n", argv[1]);
            return 1;
        }
        pollfd readable{fd, POLLIN, 0};
        poll(&readable, 1, 50);
    }
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    return 1;
}
