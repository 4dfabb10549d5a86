#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <expected>
#include <memory>
#include <string>

namespace fenra::platform::xcb {

struct ConnectionDeleter {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
// xcb_connect always returns an object, even a failed one, and each must be disconnected.
using Connection = std::unique_ptr<xcb_connection_t, ConnectionDeleter>;

struct FreeDeleter {
    void operator()(void* pointer) const { std::free(pointer); }
};
// Replies and errors are malloc'd by xcb and freed by the caller.
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

inline std::string describe(const xcb_generic_error_t& error) {
    return "X request " + std::to_string(error.major_code) + " failed with error " +
           std::to_string(error.error_code);
}

// Waits for the outcome of a checked request.
inline std::expected<void, std::string> check(xcb_connection_t* connection,
                                              xcb_void_cookie_t cookie) {
    if (Reply<xcb_generic_error_t> error{xcb_request_check(connection, cookie)}) {
        return std::unexpected(describe(*error));
    }
    if (int code = xcb_connection_has_error(connection); code != 0) {
        return std::unexpected("The X connection failed with error " + std::to_string(code));
    }
    return {};
}

}  // namespace fenra::platform::xcb
