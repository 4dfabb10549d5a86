/*
 * Opens the loopback socket and turns the browser's redirect into a Callback. wait_for_callback
 * accepts one connection at a time, has read_request_line fetch its first line, and uses the
 * returned kind to fail, to answer and go on, or to parse. One deadline, fixed on entry, is
 * checked before each accept and also bounds each read. The listener is a by-value parameter, so
 * leaving the function by any return closes the port.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <fenra/signin/listener.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <thread>

#include <base/os/os_error.h>
#include <base/text/utf8.h>

namespace fenra::signin {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kTimedOut = "Sign-in timed out. Nothing was changed.";

std::string with_os_error(std::string_view prefix, int error_number) {
    return std::string(prefix) + os::os_error_text(error_number);
}

bool set_blocking(int fd, bool blocking) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0)
        return false;
    // F_SETFL replaces the whole set of status flags, so the ones read above are written back with
    // only O_NONBLOCK changed.
    const int wanted = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    return ::fcntl(fd, F_SETFL, wanted) == 0;
}

void set_socket_timeouts(int fd, std::chrono::milliseconds limit) {
    timeval tv{};
    // Splits the limit into whole seconds and microseconds: 1500 ms becomes 1 s and 500000 µs.
    tv.tv_sec = static_cast<time_t>(limit.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((limit.count() % 1000) * 1000);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    // Also bounds the answer: a browser that never reads cannot stall the wait.
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// silent means time ran out before any byte came; deadline means it ran out mid-line at the wait's
// own limit. A mid-line stall at the read limit counts as failed, as do socket errors and bad
// UTF-8.
struct LineRead {
    enum class Kind { line, silent, failed, deadline };
    Kind kind;
    std::string text;  // the line, or the failure's text
};

// Reads one request line: up to and including the first line feed, or to the end of the
// stream, at most kRequestLineCap bytes. The time limit covers the whole line, not each
// read, so a client that trickles bytes cannot hold the wait; it never runs past the wait's
// own deadline either.
LineRead read_request_line(int fd, Clock::time_point read_until, bool cut_by_deadline) {
    std::array<char, kRequestLineCap> buffer;
    std::string line;
    bool timed_out = false;
    while (line.size() < kRequestLineCap) {
        // Rounded up, so that a remaining 0.4 ms counts as 1 and not as 0, which would end the
        // read early.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(read_until - Clock::now()).count();
        if (left <= 0) {
            timed_out = true;
            break;
        }
        pollfd ready{fd, POLLIN, 0};
        // Slices of at most 60 s keep the value within int; a longer limit goes round the loop
        // again.
        const int polled = ::poll(&ready, 1, static_cast<int>(std::min<long long>(left, 60'000)));
        if (polled < 0) {
            if (errno == EINTR)
                continue;
            return {LineRead::Kind::failed, os::os_error_text(errno)};
        }
        if (polled == 0)
            continue;  // the loop head decides whether time is up
        const std::size_t room = std::min(buffer.size(), kRequestLineCap - line.size());
        const ssize_t got = ::recv(fd, buffer.data(), room, 0);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            return {LineRead::Kind::failed, os::os_error_text(errno)};
        }
        if (got == 0)
            break;  // end of stream
        const std::string_view chunk(buffer.data(), static_cast<std::size_t>(got));
        const std::size_t newline = chunk.find('\n');
        if (newline != std::string_view::npos) {
            // Bytes after the line feed, such as headers in the same chunk, are dropped.
            line.append(chunk.substr(0, newline + 1));
            break;
        }
        line.append(chunk);
    }
    if (timed_out) {
        // Tested before cut_by_deadline, so a client that sent nothing is still answered when the
        // deadline cut the read; the loop head in wait_for_callback then reports the time-out.
        if (line.empty())
            return {LineRead::Kind::silent, {}};
        if (cut_by_deadline)
            return {LineRead::Kind::deadline, {}};
        // The text a socket read time-out gives.
        return {LineRead::Kind::failed, os::os_error_text(EAGAIN)};
    }
    if (!text::is_valid_utf8(line)) {
        return {LineRead::Kind::failed, "stream did not contain valid UTF-8"};
    }
    return {LineRead::Kind::line, std::move(line)};
}

}  // namespace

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
    // accept4 must return at once when nobody is there, or wait_for_callback could not check its
    // deadline.
    if (!set_blocking(socket.get(), false)) {
        return std::unexpected(with_os_error("Could not set the listener: ", errno));
    }
    return Listener(std::move(socket), ntohs(bound.sin_port));
}

std::expected<Callback, std::string> wait_for_callback(Listener listener,
                                                       const WaitLimits& limits) {
    const Clock::time_point deadline = Clock::now() + limits.deadline;
    while (true) {
        if (Clock::now() >= deadline) {
            return std::unexpected(std::string(kTimedOut));
        }
        os::UniqueFd connection(::accept4(listener.native_handle(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!connection) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                // The sleep is not shortened near the deadline, so a time-out is reported at the
                // first loop head after it.
                std::this_thread::sleep_for(limits.accept_poll);
                continue;
            }
            if (errno == EINTR)
                continue;
            return std::unexpected(with_os_error("Could not accept: ", errno));
        }
        const Clock::time_point accepted = Clock::now();
        // The two time-outs count only in blocking mode; a non-blocking send would fail at once
        // when the buffer is full. The duplicate made below shares this mode and the time-outs.
        set_blocking(connection.get(), true);
        set_socket_timeouts(connection.get(), limits.read_timeout);

        os::UniqueFd reader(::fcntl(connection.get(), F_DUPFD_CLOEXEC, 0));
        if (!reader) {
            return std::unexpected(with_os_error("Could not read: ", errno));
        }
        // With the default limits, a connection accepted at 298 s could read until 303 s, so it is
        // cut at 300 s and a mid-line stall reports the time-out. One accepted at 290 s reads
        // until 295 s, and a stall there is a read failure.
        const bool cut_by_deadline = accepted + limits.read_timeout > deadline;
        const LineRead read = read_request_line(
            reader.get(), cut_by_deadline ? deadline : accepted + limits.read_timeout,
            cut_by_deadline);
        switch (read.kind) {
            case LineRead::Kind::failed:
                return std::unexpected("Could not read the request: " + read.text);
            case LineRead::Kind::deadline:
                return std::unexpected(std::string(kTimedOut));
            case LineRead::Kind::silent:
                // Browsers open spare connections that never send anything. Treat one like an
                // empty connection instead of failing the sign-in; the deadline still holds.
                respond(std::move(connection), Outcome::stopped);
                continue;
            case LineRead::Kind::line:
                break;
        }
        Callback callback = parse_request_line(read.text);
        // Presence decides, not content: an empty code or error also ends the wait. When both are
        // present, the code chooses the page.
        if (!callback.code && !callback.error) {
            respond(std::move(connection), Outcome::stopped);
            continue;
        }
        respond(std::move(connection), callback.code ? Outcome::signed_in : Outcome::stopped);
        return callback;
    }
}

}  // namespace fenra::signin
