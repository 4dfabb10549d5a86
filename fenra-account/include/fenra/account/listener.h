#pragma once

// The one-shot loopback HTTP listener that receives the browser's sign-in redirect.
//
// The hub opens a listener (open_listener), tells the page its port, and later hands the
// listener to wait_for_callback on a thread where blocking is allowed (its blocking pool),
// with the state the page made for the attempt. Exchanging the code belongs to the page and
// to the account client.
//
// Any process on the machine can connect to the port. Only a well-formed request for the
// redirect's path that carries the attempt's state can end a wait; anything else is answered
// (400, or the "Sign-in stopped" page) or just closed, and the wait goes on. A wait can also
// be ended from outside, at once, through its StopHandle.

#include <base/os/unique_fd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace fenra::account {

// What one redirect carried. Each member is absent when the query had no such member.
struct Callback {
    std::optional<std::string> code;
    std::optional<std::string> state;
    std::optional<std::string> error;

    bool operator==(const Callback&) const = default;
};

// {"code": …, "state": …, "error": …} in that order; absent members are null.
nlohmann::ordered_json to_json(const Callback& callback);

// The path of the redirect address the page gives the account site
// ("http://127.0.0.1:<port>/callback"). Requests for any other path never end a wait.
inline constexpr std::string_view kRedirectPath = "/callback";

// What a wait answers when it was ended through its StopHandle.
inline constexpr std::string_view kSignInCancelled = "Sign-in cancelled. Nothing was changed.";

// Ends one listener's wait from any thread: a wait already running returns at once with
// kSignInCancelled and closes the port; a listener not yet waited on makes its wait return
// that way as soon as it starts. Stopping twice, or after the wait has ended, does nothing.
// Copyable; it keeps only a wake-up descriptor alive, never the port.
class StopHandle {
  public:
    void stop() const noexcept;

  private:
    friend class Listener;
    explicit StopHandle(std::shared_ptr<const os::UniqueFd> signal) : signal_(std::move(signal)) {}

    std::shared_ptr<const os::UniqueFd> signal_;
};

// A listening TCP socket on 127.0.0.1, non-blocking, with the wake-up descriptor its
// StopHandles write to. Move-only; closing it (or dropping it) stops the port from accepting.
class Listener {
  public:
    [[nodiscard]] std::uint16_t port() const noexcept { return port_; }
    [[nodiscard]] int native_handle() const noexcept { return socket_.get(); }
    // Readable once a StopHandle of this listener has been used.
    [[nodiscard]] int stop_handle_fd() const noexcept { return stop_ ? stop_->get() : -1; }
    [[nodiscard]] StopHandle stop_handle() const { return StopHandle(stop_); }
    void close() noexcept { socket_.reset(); }

  private:
    friend std::expected<Listener, std::string> open_listener();
    Listener(os::UniqueFd socket, std::shared_ptr<const os::UniqueFd> stop, std::uint16_t port)
        : socket_(std::move(socket)), stop_(std::move(stop)), port_(port) {}

    os::UniqueFd socket_;
    std::shared_ptr<const os::UniqueFd> stop_;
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
};

// At most this many bytes of a request line are read; the rest is never looked at.
inline constexpr std::size_t kRequestLineCap = 8192;

// At most this many connections are read at once; a further one closes the oldest.
inline constexpr std::size_t kMaxOpenConnections = 16;

// Waits for the redirect of the attempt whose state is `state`: blocks the calling thread for
// up to `limits.deadline`, so it must run where blocking is allowed (never on the GUI thread
// or an async worker). Takes ownership of the listener and closes it, and every connection
// still open, on every path.
//
// Connections are read side by side, so one that stalls never delays another. A request
// line is read up to its line feed, at most kRequestLineCap bytes, within
// `limits.read_timeout` of the connection's arrival:
// - a well-formed request for kRedirectPath (redirect_callback) that carries `state` and a
//   code or an error gets its page and ends the wait;
// - one that carries neither a code nor an error (a state alone, no query), or another
//   state or none, gets the "Sign-in stopped" page: another process on this machine cannot
//   end the attempt, nor put its words in front of the person;
// - anything else (junk, bytes that are not UTF-8, another path or method, a line over the
//   cap or cut short) gets a 400 answer; a connection that sends nothing in time, or resets,
//   is closed. The wait goes on after each of these.
//
// Failures: "Sign-in timed out. Nothing was changed.", kSignInCancelled,
// "Could not accept: …".
std::expected<Callback, std::string> wait_for_callback(Listener listener, std::string_view state,
                                                       const WaitLimits& limits = {});

// The code, state and error of one request line's query, decoded as form data. Takes any
// bytes; never fails.
Callback parse_request_line(std::string_view line);

// The Callback of a request line that is a well-formed redirect: "GET", one space, a target
// that is kRedirectPath alone or followed by "?" and a query (visible ASCII only), one
// space, "HTTP/1.1" or "HTTP/1.0", and a line end (CR LF or LF). nullopt for anything else.
std::optional<Callback> redirect_callback(std::string_view line);

enum class Outcome { signed_in, stopped, bad_request };

// The whole HTTP response (status line, headers and page) for an outcome; bad_request is a
// plain-text 400.
std::string answer_page(Outcome outcome);

// Writes answer_page(outcome) to the connection and closes it. Write failures are ignored:
// the browser may already have gone.
void respond(os::UniqueFd connection, Outcome outcome);

}  // namespace fenra::account
