#include <fenra/account/listener.h>
#include <sys/socket.h>

#include <cerrno>
#include <string>
#include <string_view>

namespace fenra::account {
namespace {

constexpr std::string_view kStyle =
    "body{font-family:system-ui,sans-serif;display:flex;align-items:center;"
    "justify-content:center;height:100vh;margin:0;background:#f6f7f9;color:#16181d}"
    "div{text-align:center}h1{font-size:20px;margin:0 0 8px}p{color:#6b7488;margin:0}";

std::string page_body(std::string_view title, std::string_view text) {
    std::string body;
    body += "<!doctype html><html><head><meta charset=\"utf-8\"><title>";
    body += title;
    body += "</title><style>";
    body += kStyle;
    body += "</style></head><body><div><h1>";
    body += title;
    body += "</h1><p>";
    body += text;
    body += "</p></div></body></html>";
    return body;
}

}  // namespace

std::string answer_page(Outcome outcome) {
    if (outcome == Outcome::bad_request) {
        constexpr std::string_view kBody = "Bad request";
        return "HTTP/1.1 400 Bad Request\r\n"
               "Content-Type: text/plain; charset=utf-8\r\n"
               "Content-Length: " +
               std::to_string(kBody.size()) +
               "\r\n"
               "Connection: close\r\n"
               "\r\n" +
               std::string(kBody);
    }
    const std::string body =
        outcome == Outcome::signed_in
            ? page_body("You are signed in",
                        "You can close this tab and go back to where you started.")
            : page_body("Sign-in stopped", "Nothing was shared. You can close this tab.");
    return "HTTP/1.1 200 OK\r\n"
           "Content-Type: text/html; charset=utf-8\r\n"
           "Content-Length: " +
           std::to_string(body.size()) +
           "\r\n"
           "Connection: close\r\n"
           "\r\n" +
           body;
}

void respond(os::UniqueFd connection, Outcome outcome) {
    const std::string response = answer_page(outcome);
    std::string_view rest = response;
    while (!rest.empty()) {
        // MSG_NOSIGNAL: a browser that already closed its end must not raise SIGPIPE in the hub.
        const ssize_t sent = ::send(connection.get(), rest.data(), rest.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        rest.remove_prefix(static_cast<std::size_t>(sent));
    }
    // Closing with unread request bytes in the socket makes the kernel answer with a reset,
    // which can make the browser drop the page it has not yet shown. Finish our side first,
    // then throw away whatever of the request has already arrived.
    ::shutdown(connection.get(), SHUT_WR);
    char discard[4096];
    for (int rounds = 0; rounds < 16; ++rounds) {
        const ssize_t got = ::recv(connection.get(), discard, sizeof discard, MSG_DONTWAIT);
        if (got <= 0 && (got >= 0 || errno != EINTR)) {
            break;
        }
    }
}

}  // namespace fenra::account
