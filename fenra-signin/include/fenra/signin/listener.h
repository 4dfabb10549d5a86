#pragma once

// The one-shot loopback HTTP listener that receives the browser's sign-in redirect.
//
// The hub opens a listener (open_listener), tells the page its port, and later hands the
// listener to wait_for_callback on a thread where blocking is allowed (its blocking pool).
// Nothing here checks the values the redirect carried: comparing the state and exchanging
// the code belong to the page and to the account client.

#include <base/os/unique_fd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace fenra::signin {

// What one redirect carried. Each member is absent when the query had no such member.
struct Callback {
    std::optional<std::string> code;
    std::optional<std::string> state;
    std::optional<std::string> error;

    bool operator==(const Callback&) const = default;
};

// {"code": …, "state": …, "error": …} in that order; absent members are null.
nlohmann::ordered_json to_json(const Callback& callback);

// A listening TCP socket on 127.0.0.1, non-blocking. Move-only; closing it (or dropping
// it) stops the port from accepting.
class Listener {
  public:
    std::uint16_t port() const noexcept { return port_; }
    int native_handle() const noexcept { return socket_.get(); }
    void close() noexcept { socket_.reset(); }

  private:
    friend std::expected<Listener, std::string> open_listener();
    Listener(os::UniqueFd socket, std::uint16_t port) : socket_(std::move(socket)), port_(port) {}

    os::UniqueFd socket_;
    std::uint16_t port_ = 0;
};

// Binds 127.0.0.1 with a port the system picks. Fails with "Could not listen: …",
// "Could not read the port: …" or "Could not set the listener: …".
std::expected<Listener, std::string> open_listener();

// The limits of one wait. The defaults are the product's; tests shorten them.
struct WaitLimits {
    // The whole wait, from the call, on a monotonic clock.
    std::chrono::milliseconds deadline{std::chrono::seconds(300)};
    // How long one connection may take to send its request line.
    std::chrono::milliseconds read_timeout{std::chrono::seconds(5)};
    // The pause between two accept attempts while nobody connects.
    std::chrono::milliseconds accept_poll{120};
};

// At most this many bytes of a request line are read; the rest is never looked at.
inline constexpr std::size_t kRequestLineCap = 8192;

// Waits for the redirect: blocks the calling thread for up to `limits.deadline`, so it must
// run where blocking is allowed (never on the GUI thread or an async worker). Takes
// ownership of the listener and closes it on every path.
//
// Connections are served one at a time. One whose request line carries neither a code nor
// an error (a favicon request, an empty or silent connection) gets the "Sign-in stopped"
// page and the wait goes on. The first that carries either gets its page and ends the wait.
//
// Failures: "Sign-in timed out. Nothing was changed.", "Could not accept: …",
// "Could not read: …", "Could not read the request: …".
std::expected<Callback, std::string> wait_for_callback(Listener listener,
                                                       const WaitLimits& limits = {});

// The code, state and error of one request line's query, decoded as form data. Takes any
// bytes; never fails.
Callback parse_request_line(std::string_view line);

enum class Outcome { signed_in, stopped };

// The whole HTTP response (status line, headers and page) for an outcome.
std::string answer_page(Outcome outcome);

// Writes answer_page(outcome) to the connection and closes it. Write failures are ignored:
// the browser may already have gone.
void respond(os::UniqueFd connection, Outcome outcome);

}  // namespace fenra::signin
