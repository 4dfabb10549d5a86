/*
 * Runs a small HTTP server on a loopback port that gives canned answers and records what it was
 * asked. The constructor binds the port and starts a thread in serve(), which accepts one
 * connection at a time and hands it to handle() to read, record and answer a single request. The
 * test and that thread share answers_ and requests_ under mutex_. The destructor writes to wake_,
 * which is never read back, so it stays readable and ends each later poll that watches it.
 */
#include "http_stand_in.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace fenra::account::testing {
namespace {

// Waits until `fd` is readable or the stand-in stops; false when stopping or after 5 s.
bool wait_readable(int fd, int wake) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    // The 5 seconds apply to each wait, so a client that keeps sending small pieces starts the
    // limit afresh every time.
    const int ready = ::poll(fds, 2, 5000);
    // Stopping wins when both descriptors are ready. A hang-up counts as readable so that the
    // caller's recv sees the end of the stream.
    return ready > 0 && (fds[1].revents & POLLIN) == 0 && (fds[0].revents & (POLLIN | POLLHUP));
}

std::string lower(std::string text) {
    // Taking unsigned char keeps bytes above 0x7F from reaching tolower as negative values, which
    // is undefined.
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

const char* reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        default:
            return "Status";
    }
}

}  // namespace

HttpStandIn::HttpStandIn() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (listener_ < 0 ||
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0) {
        throw std::runtime_error("stand-in could not listen");
    }
    // The port was left at zero, so the kernel picked a free one; this reads back which.
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    wake_ = ::eventfd(0, EFD_CLOEXEC);
    // Started last, because serve() uses listener_ and wake_ straight away.
    thread_ = std::thread([this] { serve(); });
}

HttpStandIn::~HttpStandIn() {
    const std::uint64_t one = 1;
    (void)!::write(wake_, &one, sizeof one);
    // The descriptors may be closed only after the thread has ended, since it polls them until
    // then.
    thread_.join();
    ::close(listener_);
    ::close(wake_);
}

std::string HttpStandIn::origin() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

// The target is matched whole, query string included. A second call for the same target replaces
// the first answer.
void HttpStandIn::answer(const std::string& target, CannedAnswer canned) {
    const std::lock_guard lock(mutex_);
    answers_[target] = std::move(canned);
}

// Copies the list under the lock, so the caller can examine it while the thread goes on recording.
std::vector<RecordedRequest> HttpStandIn::requests() const {
    const std::lock_guard lock(mutex_);
    return requests_;
}

void HttpStandIn::serve() {
    while (true) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            // A poll interrupted by a signal is simply tried again.
            continue;
        }
        if (fds[1].revents & POLLIN) {
            return;
        }
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            continue;
        }
        handle(connection);
        ::close(connection);
    }
}

void HttpStandIn::handle(int connection) {
    std::string received;
    std::size_t header_end = std::string::npos;
    // A request that ends, stalls or is stopped before its blank line is dropped without being
    // recorded or answered.
    while ((header_end = received.find("\r\n\r\n")) == std::string::npos) {
        if (!wait_readable(connection, wake_)) {
            return;
        }
        char buffer[4096];
        const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
        if (got <= 0) {
            return;
        }
        received.append(buffer, static_cast<std::size_t>(got));
    }
    RecordedRequest request;
    const std::string head = received.substr(0, header_end);
    std::size_t line_end = head.find("\r\n");
    const std::string request_line = head.substr(0, line_end);
    const std::size_t first_space = request_line.find(' ');
    const std::size_t second_space = request_line.find(' ', first_space + 1);
    request.method = request_line.substr(0, first_space);
    // For "GET /a?b=1 HTTP/1.1" the spaces are at 3 and 10, so this takes 6 characters from
    // position 4: "/a?b=1".
    request.target = request_line.substr(first_space + 1, second_space - first_space - 1);
    while (line_end != std::string::npos) {
        const std::size_t start = line_end + 2;
        // The last header has no line end within head, so find gives npos: substr then runs to the
        // end of head and the loop stops after this line.
        line_end = head.find("\r\n", start);
        const std::string line = head.substr(start, line_end - start);
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        // Names are stored in lower case so the content-length lookup below works however the
        // client spelled it. A repeated header keeps its last value.
        request.headers[lower(line.substr(0, colon))] = value;
    }
    // The reads above may already have taken in part of the body; the loop below fetches the rest.
    request.body = received.substr(header_end + 4);
    const std::size_t wanted = request.headers.contains("content-length")
                                   ? std::stoul(request.headers["content-length"])
                                   : 0;
    while (request.body.size() < wanted) {
        if (!wait_readable(connection, wake_)) {
            // Unlike a cut-off header, a body cut short is still recorded and answered.
            break;
        }
        char buffer[4096];
        const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
        if (got <= 0) {
            break;
        }
        request.body.append(buffer, static_cast<std::size_t>(got));
    }

    CannedAnswer canned{.status = 404,
                        .body = "",
                        .content_type = "text/plain",
                        .stall = false,
                        .before_answer = {}};
    {
        // The request is recorded before anything is sent, so a client that has its answer will
        // find the request in requests(). The lock is released before before_answer runs, which
        // lets that hook call answer() or requests() without deadlock.
        const std::lock_guard lock(mutex_);
        requests_.push_back(request);
        if (const auto found = answers_.find(request.target); found != answers_.end()) {
            canned = found->second;
        }
    }
    if (canned.before_answer) {
        canned.before_answer();
    }
    if (canned.stall) {
        pollfd stop{wake_, POLLIN, 0};
        ::poll(&stop, 1, 30'000);
        return;
    }
    const std::string response = "HTTP/1.1 " + std::to_string(canned.status) + " " +
                                 reason(canned.status) +
                                 "\r\nContent-Type: " + canned.content_type +
                                 "\r\nContent-Length: " + std::to_string(canned.body.size()) +
                                 "\r\nConnection: close\r\n\r\n" + canned.body;
    std::string_view rest = response;
    while (!rest.empty()) {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a client that
        // has gone away into an error return instead of a SIGPIPE that would kill the test
        // process.
        const ssize_t sent = ::send(connection, rest.data(), rest.size(), MSG_NOSIGNAL);
        if (sent <= 0) {
            break;
        }
        rest.remove_prefix(static_cast<std::size_t>(sent));
    }
}

}  // namespace fenra::account::testing
