#include <arpa/inet.h>
#include <base/expected/try.h>
#include <base/os/os_error.h>
#include <fcntl.h>
#include <fenra/account/listener.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <optional>
#include <utility>
#include <vector>

namespace fenra::account {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kTimedOut = "Sign-in timed out. Nothing was changed.";

// poll() takes an int of milliseconds; the loop wakes at least this often anyway.
constexpr std::chrono::milliseconds kLongestSleep{60'000};

std::string with_os_error(std::string_view prefix, int error_number) {
    return std::string(prefix) + os::os_error_text(error_number);
}

bool set_blocking(int fd, bool blocking) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) {
        return false;
    }
    const int wanted = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    return ::fcntl(fd, F_SETFL, wanted) == 0;
}

void set_send_timeout(int fd, std::chrono::milliseconds limit) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(limit.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((limit.count() % 1000) * 1000);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// One accepted connection whose request line is still arriving.
struct Incoming {
    os::UniqueFd socket;
    std::string line;
    Clock::time_point read_until;
};

enum class Progress { reading, complete, gone };

// Takes what has arrived on a non-blocking connection: complete once the line feed (or the
// cap, or the end of the stream) is reached; gone when the peer reset it or sent nothing
// before closing.
Progress read_more(Incoming& incoming) {
    std::array<char, kRequestLineCap> buffer;
    while (incoming.line.size() < kRequestLineCap) {
        const std::size_t room = kRequestLineCap - incoming.line.size();
        const ssize_t got = ::recv(incoming.socket.get(), buffer.data(), room, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                return Progress::reading;
            }
            return Progress::gone;
        }
        if (got == 0) {
            return incoming.line.empty() ? Progress::gone : Progress::complete;
        }
        const std::string_view chunk(buffer.data(), static_cast<std::size_t>(got));
        const std::size_t newline = chunk.find('\n');
        if (newline != std::string_view::npos) {
            incoming.line.append(chunk.substr(0, newline + 1));
            return Progress::complete;
        }
        incoming.line.append(chunk);
    }
    return Progress::complete;
}

bool readable(const pollfd& watched) {
    return (watched.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

// Whether a redirect carries the attempt's state. Every byte is compared, whatever differs
// first, so that how long an answer takes tells a process trying states nothing.
bool carries_state(const Callback& callback, std::string_view state) {
    if (!callback.state || callback.state->size() != state.size()) {
        return false;
    }
    unsigned char difference = 0;
    for (std::size_t i = 0; i < state.size(); ++i) {
        difference |= static_cast<unsigned char>((*callback.state)[i] ^ state[i]);
    }
    return difference == 0;
}

// A connection out of time: a half line gets its 400, a silent one is just closed.
void close_out_of_time(std::vector<Incoming>& incoming, Clock::time_point now) {
    std::erase_if(incoming, [now](Incoming& connection) {
        if (connection.read_until > now) {
            return false;
        }
        if (!connection.line.empty()) {
            respond(std::move(connection.socket), Outcome::bad_request);
        }
        return true;
    });
}

// What one poll saw. `readable[i]` belongs to `incoming[i]`.
struct Activity {
    bool stopped = false;
    bool arrivals = false;
    std::vector<bool> readable;
};

// Sleeps from `now` until the stop, a connection or bytes arrive, or `deadline` or the first
// connection's read limit passes (each later than `now`). A signal that interrupts the sleep
// is nothing seen.
std::expected<Activity, std::string> watch(const Listener& listener,
                                           const std::vector<Incoming>& incoming,
                                           Clock::time_point now, Clock::time_point deadline) {
    Clock::time_point wake = deadline;
    std::vector<pollfd> watched = {{listener.stop_handle_fd(), POLLIN, 0},
                                   {listener.native_handle(), POLLIN, 0}};
    for (const Incoming& connection : incoming) {
        wake = std::min(wake, connection.read_until);
        watched.push_back({connection.socket.get(), POLLIN, 0});
    }
    const auto sleep =
        std::min(std::chrono::ceil<std::chrono::milliseconds>(wake - now), kLongestSleep);
    Activity activity;
    activity.readable.assign(incoming.size(), false);
    if (::poll(watched.data(), watched.size(), static_cast<int>(sleep.count())) < 0) {
        if (errno == EINTR) {
            return activity;
        }
        return std::unexpected(with_os_error("Could not accept: ", errno));
    }
    activity.stopped = watched[0].revents != 0;
    activity.arrivals = readable(watched[1]);
    for (std::size_t i = 0; i < incoming.size(); ++i) {
        activity.readable[i] = readable(watched[2 + i]);
    }
    return activity;
}

// What a whole request line gets, and the callback when it ends the wait.
struct Verdict {
    Outcome outcome;
    std::optional<Callback> ends_wait;
};

Verdict decide(std::string_view line, std::string_view state) {
    std::optional<Callback> callback = redirect_callback(line);
    if (!callback) {
        return {Outcome::bad_request, std::nullopt};
    }
    if ((!callback->code && !callback->error) || !carries_state(*callback, state)) {
        // No answer of the site's, or not for this attempt: the sign-in is not this request's
        // to end.
        return {Outcome::stopped, std::nullopt};
    }
    const Outcome outcome = callback->code ? Outcome::signed_in : Outcome::stopped;
    return {outcome, std::move(callback)};
}

void answer(os::UniqueFd connection, const Verdict& verdict, const WaitLimits& limits) {
    if (verdict.ends_wait) {
        // The browser's page is worth waiting for a moment; not longer than a read.
        set_blocking(connection.get(), true);
        set_send_timeout(connection.get(), limits.read_timeout);
    }
    respond(std::move(connection), verdict.outcome);
}

// Reads the connections that have bytes, and answers each whose request line is whole; the
// callback of the first that ends the wait. Answered and vanished connections are dropped.
std::optional<Callback> read_requests(std::vector<Incoming>& incoming,
                                      const std::vector<bool>& readable, std::string_view state,
                                      const WaitLimits& limits) {
    std::vector<bool> finished(incoming.size(), false);
    for (std::size_t i = 0; i < incoming.size(); ++i) {
        if (!readable[i]) {
            continue;
        }
        Incoming& connection = incoming[i];
        const Progress progress = read_more(connection);
        finished[i] = progress != Progress::reading;
        if (progress != Progress::complete) {
            continue;
        }
        Verdict verdict = decide(connection.line, state);
        answer(std::move(connection.socket), verdict, limits);
        if (verdict.ends_wait) {
            return std::move(verdict.ends_wait);
        }
    }
    std::vector<Incoming> still_reading;
    for (std::size_t i = 0; i < incoming.size(); ++i) {
        if (!finished[i]) {
            still_reading.push_back(std::move(incoming[i]));
        }
    }
    incoming = std::move(still_reading);
    return std::nullopt;
}

// Takes the connections waiting on the listener, a bounded batch so that a flood of them
// cannot keep the wait from its deadline and stop checks. At most kMaxOpenConnections are
// read at once; the oldest makes room.
std::expected<void, std::string> accept_arrivals(const Listener& listener,
                                                 std::vector<Incoming>& incoming,
                                                 const WaitLimits& limits) {
    for (std::size_t accepted = 0; accepted < kMaxOpenConnections; ++accepted) {
        os::UniqueFd connection(
            ::accept4(listener.native_handle(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!connection) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                break;
            }
            // The peer gave up before it was accepted: nothing to do with the wait.
            if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO) {
                continue;
            }
            return std::unexpected(with_os_error("Could not accept: ", errno));
        }
        if (incoming.size() == kMaxOpenConnections) {
            incoming.erase(incoming.begin());  // the oldest has had the longest
        }
        incoming.push_back({std::move(connection), {}, Clock::now() + limits.read_timeout});
    }
    return {};
}

}  // namespace

void StopHandle::stop() const noexcept {
    if (signal_ && signal_->valid()) {
        // Fails only when the counter would overflow, and then it is readable anyway.
        (void)::eventfd_write(signal_->get(), 1);
    }
}

std::expected<Listener, std::string> open_listener() {
    os::UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket) {
        return std::unexpected(with_os_error("Could not listen: ", errno));
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(socket.get(), 128) != 0) {
        return std::unexpected(with_os_error("Could not listen: ", errno));
    }
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    if (::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
        return std::unexpected(with_os_error("Could not read the port: ", errno));
    }
    if (!set_blocking(socket.get(), false)) {
        return std::unexpected(with_os_error("Could not set the listener: ", errno));
    }
    auto stop = std::make_shared<os::UniqueFd>(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!*stop) {
        return std::unexpected(with_os_error("Could not set the listener: ", errno));
    }
    return Listener(std::move(socket), std::move(stop), ntohs(bound.sin_port));
}

// One poll loop over the listening socket, the stop signal and each connection's deadline.
// The order of its steps is the listener's policy: the deadline, the connections out of time,
// the stop, the connections that sent something (a redirect that has arrived ends the wait
// before anyone new is let in), and then the new connections.
std::expected<Callback, std::string> wait_for_callback(Listener listener, std::string_view state,
                                                       const WaitLimits& limits) {
    const Clock::time_point deadline = Clock::now() + limits.deadline;
    std::vector<Incoming> incoming;
    while (true) {
        const Clock::time_point now = Clock::now();
        if (now >= deadline) {
            return std::unexpected(std::string(kTimedOut));
        }
        close_out_of_time(incoming, now);
        const Activity activity = FENRA_TRY(watch(listener, incoming, now, deadline));
        if (activity.stopped) {
            return std::unexpected(std::string(kSignInCancelled));
        }
        if (auto callback = read_requests(incoming, activity.readable, state, limits)) {
            return *std::move(callback);
        }
        if (activity.arrivals) {
            FENRA_TRY(accept_arrivals(listener, incoming, limits));
        }
    }
}

}  // namespace fenra::account
