#include <arpa/inet.h>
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

// One poll loop over the listening socket, the stop signal and each connection's deadline:
// the order of its cases is the listener's whole policy, so it stays in one place.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
std::expected<Callback, std::string> wait_for_callback(Listener listener, std::string_view state,
                                                       const WaitLimits& limits) {
    const Clock::time_point deadline = Clock::now() + limits.deadline;
    std::vector<Incoming> incoming;
    std::vector<pollfd> watched;
    while (true) {
        const Clock::time_point now = Clock::now();
        if (now >= deadline) {
            return std::unexpected(std::string(kTimedOut));
        }
        // A connection out of time: a half line gets its 400, a silent one is just closed.
        std::erase_if(incoming, [now](Incoming& connection) {
            if (connection.read_until > now) {
                return false;
            }
            if (!connection.line.empty()) {
                respond(std::move(connection.socket), Outcome::bad_request);
            }
            return true;
        });

        Clock::time_point wake = deadline;
        for (const Incoming& connection : incoming) {
            wake = std::min(wake, connection.read_until);
        }
        watched.clear();
        watched.push_back({listener.stop_handle_fd(), POLLIN, 0});
        watched.push_back({listener.native_handle(), POLLIN, 0});
        for (const Incoming& connection : incoming) {
            watched.push_back({connection.socket.get(), POLLIN, 0});
        }
        const auto sleep =
            std::min(std::chrono::ceil<std::chrono::milliseconds>(wake - now), kLongestSleep);
        if (::poll(watched.data(), watched.size(), static_cast<int>(sleep.count())) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(with_os_error("Could not accept: ", errno));
        }
        if (watched[0].revents != 0) {
            return std::unexpected(std::string(kSignInCancelled));
        }

        // Connections first: a redirect that has arrived ends the wait before anyone new is
        // let in. `watched[2 + i]` belongs to `incoming[i]`.
        std::vector<bool> finished(incoming.size(), false);
        for (std::size_t i = 0; i < incoming.size(); ++i) {
            if (!readable(watched[2 + i])) {
                continue;
            }
            Incoming& connection = incoming[i];
            const Progress progress = read_more(connection);
            if (progress == Progress::reading) {
                continue;
            }
            finished[i] = true;
            if (progress == Progress::gone) {
                continue;
            }
            const std::optional<Callback> callback = redirect_callback(connection.line);
            if (!callback) {
                respond(std::move(connection.socket), Outcome::bad_request);
            } else if ((!callback->code && !callback->error) || !carries_state(*callback, state)) {
                // No answer of the site's, or not for this attempt: the sign-in is not this
                // request's to end.
                respond(std::move(connection.socket), Outcome::stopped);
            } else {
                // The browser's page is worth waiting for a moment; not longer than a read.
                set_blocking(connection.socket.get(), true);
                set_send_timeout(connection.socket.get(), limits.read_timeout);
                respond(std::move(connection.socket),
                        callback->code ? Outcome::signed_in : Outcome::stopped);
                return *callback;
            }
        }
        std::vector<Incoming> still_reading;
        for (std::size_t i = 0; i < incoming.size(); ++i) {
            if (!finished[i]) {
                still_reading.push_back(std::move(incoming[i]));
            }
        }
        incoming = std::move(still_reading);

        if (!readable(watched[1])) {
            continue;
        }
        // A bounded batch, so that a flood of connections cannot keep the loop from its
        // deadline and stop checks.
        for (std::size_t accepted = 0; accepted < kMaxOpenConnections; ++accepted) {
            os::UniqueFd connection(::accept4(listener.native_handle(), nullptr, nullptr,
                                              SOCK_CLOEXEC | SOCK_NONBLOCK));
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
    }
}

}  // namespace fenra::account
