// Exec to first visible window and to its first painted page: starts a program on the X
// display in DISPLAY and prints two times in milliseconds from just before its exec: until
// the X server mapped its first top-level window (the first MapNotify of a managed window
// under the root), and until that window first shows more than a plain background (an 8 × 8
// grid of its pixels holds three colours or more). Then ends the program (SIGTERM) and
// waits for it.
//
//   first_map PROGRAM [ARG...]
//
// Without a window manager the server maps a window the moment its client asks, so the
// times are the program's own. Exits 1 when the program ends before it maps a window or
// paints into it.
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>

namespace {

struct ConnectionCloser {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// How many colours an 8 × 8 grid over the window shows now (0 when it cannot be read).
std::size_t grid_colours(xcb_connection_t* connection, xcb_window_t window) {
    Reply<xcb_get_geometry_reply_t> geometry{
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr),
        &std::free};
    if (!geometry) {
        return 0;
    }
    constexpr std::size_t kGrid = 8;
    std::array<xcb_get_image_cookie_t, kGrid * kGrid> cookies{};
    // The centres of the grid's cells.
    const auto at = [](std::size_t extent, std::size_t cell) {
        return static_cast<int16_t>(extent * ((2 * cell) + 1) / (2 * kGrid));
    };
    for (std::size_t i = 0; i < cookies.size(); ++i) {
        const auto x = at(geometry->width, i % kGrid);
        const auto y = at(geometry->height, i / kGrid);
        cookies[i] = xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, x, y, 1, 1, ~0U);
    }
    std::set<uint32_t> colours;
    for (const auto& cookie : cookies) {
        Reply<xcb_get_image_reply_t> image{xcb_get_image_reply(connection, cookie, nullptr),
                                           &std::free};
        if (image && xcb_get_image_data_length(image.get()) >= 4) {
            uint32_t pixel = 0;
            std::memcpy(&pixel, xcb_get_image_data(image.get()), sizeof pixel);
            colours.insert(pixel & 0xffffffU);
        }
    }
    return colours.size();
}

}  // namespace

// A measuring program: set-up, the start, the event loop and the end in their order.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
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
    auto elapsed_ms = [&] {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
            .count();
    };
    double mapped_ms = 0;
    xcb_window_t mapped = XCB_NONE;
    for (;;) {
        while (mapped == XCB_NONE) {
            Reply<xcb_generic_event_t> event{xcb_poll_for_event(connection.get()), &std::free};
            if (!event) {
                break;
            }
            if ((event->response_type & 0x7f) != XCB_MAP_NOTIFY) {
                continue;
            }
            const auto* map = reinterpret_cast<const xcb_map_notify_event_t*>(event.get());
            if (map->event == root && map->override_redirect == 0) {
                mapped_ms = elapsed_ms();
                mapped = map->window;
            }
        }
        if (mapped != XCB_NONE && grid_colours(connection.get(), mapped) >= 3) {
            std::printf("%.1f %.1f\n", mapped_ms, elapsed_ms());
            kill(child, SIGTERM);
            waitpid(child, nullptr, 0);
            return 0;
        }
        if (xcb_connection_has_error(connection.get()) != 0) {
            std::fprintf(stderr, "the display connection ended\n");
            break;
        }
        if (waitpid(child, nullptr, WNOHANG) == child) {
            std::fprintf(stderr, "%s ended before it showed a painted window\n", argv[1]);
            return 1;
        }
        pollfd readable{fd, POLLIN, 0};
        poll(&readable, 1, mapped == XCB_NONE ? 50 : 5);
    }
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    return 1;
}
