#include <arpa/inet.h>
#include <fcntl.h>
#include <fenra/account/listener.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"

namespace fenra::account {
namespace {

using namespace std::chrono_literals;
using fenra::settings::testing::run_program;
using std::nullopt;

// The two answers, written out here independently of the code that builds them.
std::string expected_answer(std::string_view title, std::string_view text) {
    const std::string body =
        std::string("<!doctype html><html><head><meta charset=\"utf-8\"><title>") +
        std::string(title) +
        "</title><style>body{font-family:system-ui,sans-serif;display:flex;align-items:center;"
        "justify-content:center;height:100vh;margin:0;background:#f6f7f9;color:#16181d}"
        "div{text-align:center}h1{font-size:20px;margin:0 0 8px}p{color:#6b7488;margin:0}"
        "</style></head><body><div><h1>" +
        std::string(title) + "</h1><p>" + std::string(text) + "</p></div></body></html>";
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}
const std::string kSignedIn = expected_answer(
    "You are signed in", "You can close this tab and go back to where you started.");
const std::string kStopped =
    expected_answer("Sign-in stopped", "Nothing was shared. You can close this tab.");
const std::string kBadRequest =
    "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\n"
    "Content-Length: 11\r\nConnection: close\r\n\r\nBad request";

// A raw client connection to the listener.
class RawClient {
  public:
    explicit RawClient(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        connected_ =
            ::connect(fd_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        timeval limit{10, 0};
        ::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    }
    [[nodiscard]] bool connected() const { return connected_; }
    void send(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t sent = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent <= 0) {
                return;
            }
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        }
    }
    // Tells the listener nothing more is coming.
    void finish_sending() { ::shutdown(fd_.get(), SHUT_WR); }
    // Drops the connection with a reset instead of an orderly close.
    void reset() {
        const linger abort_on_close{1, 0};
        ::setsockopt(fd_.get(), SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
        fd_.reset();
    }
    // Everything the listener sends until it closes the connection.
    std::string receive_all() {
        std::string received;
        char buffer[4096];
        while (true) {
            const ssize_t got = ::recv(fd_.get(), buffer, sizeof buffer, 0);
            if (got <= 0) {
                return received;
            }
            received.append(buffer, static_cast<std::size_t>(got));
        }
    }

  private:
    os::UniqueFd fd_;
    bool connected_ = false;
};

std::string send_and_receive(std::uint16_t port, std::string_view request) {
    RawClient client(port);
    client.send(request);
    client.finish_sending();
    return client.receive_all();
}

std::string curl(const std::string& url, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> argv = {"curl", "-s", "-i", "--max-time", "10"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(url);
    std::string output;
    run_program(argv, &output);
    return output;
}
// The state of the attempt every wait below belongs to.
constexpr std::string_view kState = "s";

class ListenerWait : public ::testing::Test {
  protected:
    void start(WaitLimits limits = {.deadline = 20s, .read_timeout = 5s}) {
        auto listener = open_listener();
        ASSERT_TRUE(listener.has_value()) << listener.error();
        port_ = listener->port();
        stop_.emplace(listener->stop_handle());
        wait_ = std::async(std::launch::async, [listener = std::move(*listener), limits]() mutable {
            return wait_for_callback(std::move(listener), kState, limits);
        });
    }
    std::expected<Callback, std::string> result() { return wait_.get(); }
    // Whether the wait is still running after the listener has had time for what it was sent.
    bool still_waiting() { return wait_.wait_for(200ms) == std::future_status::timeout; }
    [[nodiscard]] std::string url(std::string_view target) const {
        return "http://127.0.0.1:" + std::to_string(port_) + std::string(target);
    }
    [[nodiscard]] bool port_accepts() const { return RawClient(port_).connected(); }
    // Sends the browser's real redirect and expects it to sign in with these values.
    void expect_real_redirect_signs_in() {
        EXPECT_EQ(curl(url("/callback?code=real&state=s")), kSignedIn);
        const auto callback = result();
        ASSERT_TRUE(callback.has_value()) << callback.error();
        EXPECT_EQ(*callback, (Callback{"real", "s", nullopt}));
        EXPECT_FALSE(port_accepts());
    }

    std::uint16_t port_ = 0;
    std::optional<StopHandle> stop_;
    std::future<std::expected<Callback, std::string>> wait_;
};

TEST(OpenListener, BindsLoopbackNonBlockingAndStopsAcceptingWhenClosed) {
    auto listener = open_listener();
    ASSERT_TRUE(listener.has_value()) << listener.error();
    EXPECT_NE(listener->port(), 0);
    EXPECT_TRUE(::fcntl(listener->native_handle(), F_GETFL) & O_NONBLOCK);
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    ASSERT_EQ(
        ::getsockname(listener->native_handle(), reinterpret_cast<sockaddr*>(&bound), &length), 0);
    EXPECT_EQ(ntohl(bound.sin_addr.s_addr), INADDR_LOOPBACK);
    EXPECT_TRUE(RawClient(listener->port()).connected());
    const auto port = listener->port();
    listener->close();
    EXPECT_FALSE(RawClient(port).connected());
}

TEST_F(ListenerWait, CurlWithACodeSignsInAndClosesThePort) {
    start();
    EXPECT_EQ(curl(url("/callback?code=abc%2F1&state=s")), kSignedIn);
    const auto callback = result();
    ASSERT_TRUE(callback.has_value()) << callback.error();
    EXPECT_EQ(*callback, (Callback{"abc/1", "s", nullopt}));
    EXPECT_FALSE(port_accepts());
}

// Everything a local process (or a browser's side request) may send that is not the
// redirect: each gets its answer or a closed connection, and the wait goes on.
TEST_F(ListenerWait, AnythingButTheRedirectLeavesTheWaitRunning) {
    start();
    EXPECT_EQ(curl(url("/callback?state=alone")), kStopped);
    EXPECT_EQ(curl(url("/callback")), kStopped);
    EXPECT_EQ(curl(url("/callback?ERROR=x&code")), kStopped);
    EXPECT_EQ(curl(url("/favicon.ico")), kBadRequest);
    EXPECT_EQ(curl(url("/callback"), {"-X", "POST", "-d", "code=in-the-body"}), kBadRequest);
    const std::pair<std::string, std::string> raw_requests[] = {
        {"", ""},  // connect and close at once
        {"hello there\r\n", kBadRequest},
        {"\x01\x02\x03 \x7f\r\n", kBadRequest},
        {"GET\r\n", kBadRequest},
        {"\r\n\r\n\r\n", kBadRequest},
        {"GET /?c%6Fde=x HTTP/1.1\r\n", kBadRequest},
        // A code or an error, but not a well-formed request for the redirect's path.
        {"GET /?code=c1&state=s HTTP/1.1\r\n\r\n", kBadRequest},
        {"GET /callbackx?code=c1 HTTP/1.1\r\n\r\n", kBadRequest},
        {"GET /other/callback?code=c1 HTTP/1.1\r\n\r\n", kBadRequest},
        {"POST /callback?code=c1 HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc", kBadRequest},
        {"GET  /callback?code=c1 HTTP/1.1\r\n", kBadRequest},
        {"GET /callback?code=c1 HTTP/2.0\r\n", kBadRequest},
        {"GET /callback?code=c1\r\n", kBadRequest},
        {"GET /callback?error=Your account is suspended HTTP/1.1\r\n", kBadRequest},
        {"GET /callback?code=\xC3\xA9 HTTP/1.1\r\n", kBadRequest},
        {"GET /callback?code=\xC3\x28 HTTP/1.1\r\n", kBadRequest},  // not UTF-8
        {"GET /callback?error=x HTTP/1.1", kBadRequest},            // no line end
        {"GET /callback?code=" + std::string(9000, 'c') + " HTTP/1.1\r\n\r\n", kBadRequest},
    };
    for (const auto& [request, answer] : raw_requests) {
        EXPECT_EQ(send_and_receive(port_, request), answer) << request;
        EXPECT_TRUE(still_waiting()) << request;
    }
    // The first well-formed redirect that carries an error and the state ends the wait,
    // stopped; the state may come percent-encoded.
    EXPECT_EQ(curl(url("/callback?error=access_denied&state=%73")), kStopped);
    const auto callback = result();
    ASSERT_TRUE(callback.has_value()) << callback.error();
    EXPECT_EQ(*callback, (Callback{nullopt, "s", "access_denied"}));
    EXPECT_FALSE(port_accepts());
}

TEST_F(ListenerWait, EmptyCodesAndErrorsStillEndTheWait) {
    const std::pair<std::string, Callback> cases[] = {
        {"GET /callback?code=&state=s HTTP/1.1\r\n\r\n", {"", "s", nullopt}},
        {"GET /callback?error=&state=s HTTP/1.0\n\n", {nullopt, "s", ""}},
    };
    for (const auto& [request, expected] : cases) {
        start();
        EXPECT_EQ(send_and_receive(port_, request), expected.code ? kSignedIn : kStopped);
        const auto callback = result();
        ASSERT_TRUE(callback.has_value()) << callback.error();
        EXPECT_EQ(*callback, expected);
    }
}

// A request line may arrive over several reads: what came first is kept until the rest (or
// the end of the stream) arrives, and the line is judged whole.
TEST_F(ListenerWait, ALineSentInPiecesIsReadWholeBeforeItIsJudged) {
    struct Case {
        std::vector<std::string> pieces;
        bool close_after;  // the client ends its sending after the last piece
        std::string answer;
        std::optional<Callback> ends_wait;
    };
    const Case cases[] = {
        {{"GET /callback?co", "de=c1&state=s HTTP/1.1\r\n"},
         false,
         kSignedIn,
         Callback{"c1", "s", nullopt}},
        {{"GET /callback?error=e1&state=s HTTP/1.1\r", "\n"},
         false,
         kStopped,
         Callback{nullopt, "s", "e1"}},
        {{"GET /call", "back?code=c1", "&state=t HTTP/1.1\r\n"}, false, kStopped, nullopt},
        {{"GET /callback?code=c1&state=s", " HTTP/1.1"}, true, kBadRequest, nullopt},
        {{"GET /favicon", ".ico HTTP/1.1\r\n"}, false, kBadRequest, nullopt},
    };
    for (const Case& c : cases) {
        start();
        RawClient client(port_);
        for (std::size_t i = 0; i < c.pieces.size(); ++i) {
            if (i > 0) {
                EXPECT_TRUE(still_waiting()) << c.pieces[i - 1];
            }
            client.send(c.pieces[i]);
        }
        if (c.close_after) {
            client.finish_sending();
        }
        EXPECT_EQ(client.receive_all(), c.answer) << c.pieces.front();
        if (c.ends_wait) {
            const auto callback = result();
            ASSERT_TRUE(callback.has_value()) << callback.error();
            EXPECT_EQ(*callback, *c.ends_wait);
        } else {
            EXPECT_TRUE(still_waiting()) << c.pieces.front();
            stop_->stop();
            EXPECT_EQ(result().error(), kSignInCancelled);
        }
    }
}

// Any process on this machine can send the redirect's shape: without the attempt's state it
// neither ends the wait nor is told anyone signed in.
TEST_F(ListenerWait, ACodeOrAnErrorWithoutTheAttemptsStateGetsTheStoppedPage) {
    start();
    for (const char* query : {
             "code=c",
             "code=c&state=",
             "code=c&state=S",
             "code=c&state=ss",
             "code=c&state=s%00",
             "code=c&state=s&state=t",  // the last one counts
             "state=s&code=c&state=",
             "error=Your%20account%20is%20suspended",
             "error=suspended&state=t",
         }) {
        EXPECT_EQ(curl(url("/callback?" + std::string(query))), kStopped) << query;
        EXPECT_TRUE(still_waiting()) << query;
    }
    expect_real_redirect_signs_in();
}

TEST_F(ListenerWait, SpareSilentResetAndStalledConnectionsDoNotHoldUpTheRedirect) {
    // The read limit is far longer than the test: the redirect must not queue behind them.
    start({.deadline = 60s, .read_timeout = 50s});
    RawClient spare(port_);  // connects first, as a browser's preconnect does, and says nothing
    RawClient stalled(port_);
    stalled.send("GET /callback?code=fake");  // a half line, and then nothing
    RawClient reset(port_);
    reset.send("GET /callback?co");
    reset.reset();
    ASSERT_TRUE(spare.connected() && stalled.connected());
    EXPECT_TRUE(still_waiting());
    expect_real_redirect_signs_in();
    // What was still open is closed with the wait, unanswered.
    EXPECT_EQ(spare.receive_all(), "");
    EXPECT_EQ(stalled.receive_all(), "");
}

TEST_F(ListenerWait, AConnectionOutOfTimeIsAnsweredOrClosedAndTheWaitGoesOn) {
    start({.deadline = 20s, .read_timeout = 300ms});
    RawClient stalled(port_);
    stalled.send("GET /callback?code=abc");  // no line feed, and then nothing
    RawClient silent(port_);
    EXPECT_EQ(stalled.receive_all(), kBadRequest);
    EXPECT_EQ(silent.receive_all(), "");
    EXPECT_TRUE(still_waiting());
    expect_real_redirect_signs_in();
}

TEST_F(ListenerWait, AFloodOfConnectionsClosesTheOldestAndTheRedirectStillArrives) {
    start({.deadline = 20s, .read_timeout = 20s});
    std::vector<std::unique_ptr<RawClient>> flood;
    for (std::size_t i = 0; i < 3 * kMaxOpenConnections; ++i) {
        flood.push_back(std::make_unique<RawClient>(port_));
        flood.back()->send("GET /callback?code=");  // every one stalls mid-line
    }
    EXPECT_EQ(flood.front()->receive_all(), "") << "the oldest is closed to make room";
    expect_real_redirect_signs_in();
}

TEST_F(ListenerWait, NobodyComingTimesOut) {
    start({.deadline = 300ms, .read_timeout = 5s});
    const auto callback = result();
    ASSERT_FALSE(callback.has_value());
    EXPECT_EQ(callback.error(), "Sign-in timed out. Nothing was changed.");
    EXPECT_FALSE(port_accepts());
}

TEST_F(ListenerWait, NoClientCanHoldTheWaitPastItsDeadline) {
    // The read limit is far beyond the deadline: the deadline must still end the wait.
    start({.deadline = 500ms, .read_timeout = 60s});
    RawClient stalled(port_);
    stalled.send("GET /callback?co");
    RawClient silent(port_);
    const auto callback = result();
    ASSERT_FALSE(callback.has_value());
    EXPECT_EQ(callback.error(), "Sign-in timed out. Nothing was changed.");
    EXPECT_EQ(silent.receive_all(), "");
    EXPECT_EQ(stalled.receive_all(), "");
}

TEST_F(ListenerWait, StoppingEndsARunningWaitAtOnceAndClosesThePort) {
    // Neither limit would end this wait within the test's own time-out.
    start({.deadline = 600s, .read_timeout = 600s});
    RawClient stalled(port_);
    stalled.send("GET /callback?code=half");  // mid-read when the stop comes
    EXPECT_TRUE(still_waiting());
    stop_->stop();
    stop_->stop();  // a second stop changes nothing
    const auto callback = result();
    ASSERT_FALSE(callback.has_value());
    EXPECT_EQ(callback.error(), kSignInCancelled);
    EXPECT_FALSE(port_accepts());
    EXPECT_EQ(stalled.receive_all(), "");
    stop_->stop();  // after the end: harmless
}

TEST(ListenerStop, AListenerStoppedBeforeItsWaitEndsItAsItStarts) {
    auto listener = open_listener();
    ASSERT_TRUE(listener.has_value()) << listener.error();
    const StopHandle stop = listener->stop_handle();
    stop.stop();
    const auto callback = wait_for_callback(std::move(*listener), kState, {.deadline = 600s});
    ASSERT_FALSE(callback.has_value());
    EXPECT_EQ(callback.error(), kSignInCancelled);
}

TEST(AnswerPage, BytesOfEveryAnswer) {
    EXPECT_EQ(answer_page(Outcome::signed_in), kSignedIn);
    EXPECT_EQ(answer_page(Outcome::stopped), kStopped);
    EXPECT_EQ(answer_page(Outcome::bad_request), kBadRequest);
    // Content-Length counts bytes of the body alone.
    const std::string page = answer_page(Outcome::signed_in);
    const std::size_t body_start = page.find("\r\n\r\n") + 4;
    EXPECT_NE(page.find("Content-Length: " + std::to_string(page.size() - body_start) + "\r\n"),
              std::string::npos);
}

}  // namespace
}  // namespace fenra::account
