/*
 * Runs the listener against real loopback connections and compares whole HTTP answers and results.
 * The ListenerWait fixture opens a listener in start and moves it into an asynchronous task
 * running wait_for_callback, while the test thread plays the browser through curl or RawClient.
 * Requests that do not end the wait can follow one another on the same port. result collects the
 * outcome and may be called only once per start, because it empties the future; port_accepts
 * belongs after it.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <fenra/signin/listener.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>

#include "support/child_process.h"

namespace fenra::signin {
namespace {

using namespace std::chrono_literals;
using fenra::signin::testing::run_program;
using std::nullopt;

// The two answers, written out here independently of the code that builds them.
std::string expected_answer(std::string_view title, std::string_view text) {
    // The title appears twice, as the document title and as the heading, so both must agree in the
    // answer under test.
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

// A raw client connection to the listener.
class RawClient {
  public:
    // A refused connection is recorded rather than asserted, because some tests expect the
    // refusal.
    explicit RawClient(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        connected_ =
            ::connect(fd_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        // Ten seconds without data end a recv, so a listener that never closes the connection
        // fails a comparison instead of hanging the test.
        timeval limit{10, 0};
        ::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    }
    bool connected() const { return connected_; }
    void send(std::string_view bytes) {
        while (!bytes.empty()) {
            // The listener may close before everything is sent, as it stops reading after one
            // line. MSG_NOSIGNAL turns that into an error return, where SIGPIPE would end the test
            // process.
            const ssize_t sent = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent <= 0)
                return;
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        }
    }
    // Tells the listener nothing more is coming.
    void finish_sending() { ::shutdown(fd_.get(), SHUT_WR); }
    // Everything the listener sends until it closes the connection.
    std::string receive_all() {
        std::string received;
        char buffer[4096];
        while (true) {
            const ssize_t got = ::recv(fd_.get(), buffer, sizeof buffer, 0);
            // End of stream, an error and the time limit all stop the loop with what has come so
            // far, so an empty result means that no byte of a page arrived.
            if (got <= 0)
                return received;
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
    // Without this, a request lacking a line feed would keep the listener reading until its time
    // limit. With it, even an empty request ends at once as an empty line.
    client.finish_sending();
    return client.receive_all();
}

std::string curl(const std::string& url, const std::vector<std::string>& extra = {}) {
    // -i puts the status line and headers into the output, which is what lets it be compared with
    // a whole expected answer.
    std::vector<std::string> argv = {"curl", "-s", "-i", "--max-time", "10"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(url);
    std::string output;
    run_program(argv, &output);
    return output;
}

// Holds one wait per test. A future from std::async blocks in its destructor until the task ends,
// so a test that leaves early still waits for the listener's deadline; that is a reason to keep
// the deadlines short.
class ListenerWait : public ::testing::Test {
  protected:
    // ASSERT_TRUE works only in a function returning void, so start passes the port on through
    // port_.
    void start(WaitLimits limits = {.deadline = 20s, .read_timeout = 5s, .accept_poll = 20ms}) {
        auto listener = open_listener();
        ASSERT_TRUE(listener.has_value()) << listener.error();
        // Read before the move below, after which the listener belongs to the task.
        port_ = listener->port();
        // The lambda must be mutable, because a const capture could not be moved into
        // wait_for_callback. The limits are copied, since start returns while the task is still
        // running.
        wait_ = std::async(std::launch::async, [listener = std::move(*listener), limits]() mutable {
            return wait_for_callback(std::move(listener), limits);
        });
    }
    std::expected<Callback, std::string> result() { return wait_.get(); }
    std::string url(std::string_view target) const {
        return "http://127.0.0.1:" + std::to_string(port_) + std::string(target);
    }
    // Probes by really connecting. During a wait the listener would accept the probe as an empty
    // connection, so it is used only after result().
    bool port_accepts() const { return RawClient(port_).connected(); }

    std::uint16_t port_ = 0;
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
    // Nobody calls accept here: the system completes the connection from the listen queue, which
    // is enough to show that the port is open.
    EXPECT_TRUE(RawClient(listener->port()).connected());
    const auto port = listener->port();
    listener->close();
    EXPECT_FALSE(RawClient(port).connected());
}

TEST_F(ListenerWait, CurlWithACodeSignsInAndClosesThePort) {
    start();
    EXPECT_EQ(curl(url("/callback?code=abc%2F1&state=xyz")), kSignedIn);
    const auto callback = result();
    ASSERT_TRUE(callback.has_value()) << callback.error();
    // The escape %2F comes back as a slash, which shows that values are decoded before they are
    // returned.
    EXPECT_EQ(*callback, (Callback{"abc/1", "xyz", nullopt}));
    EXPECT_FALSE(port_accepts());
}

// Names in the query must match exactly. ERROR in capitals, code without an equals sign and
// c%6Fde, which would decode to code, all count as absent. A code in a POST body does not count
// either, because only the request line is read.
TEST_F(ListenerWait, RequestsWithoutCodeOrErrorGetTheStoppedPageAndTheWaitGoesOn) {
    start();
    EXPECT_EQ(curl(url("/favicon.ico")), kStopped);
    EXPECT_EQ(curl(url("/callback?state=alone")), kStopped);
    EXPECT_EQ(curl(url("/callback?ERROR=x&code")), kStopped);
    EXPECT_EQ(curl(url("/callback"), {"-X", "POST", "-d", "code=in-the-body"}), kStopped);
    // The control bytes are valid UTF-8, so that line is answered like any other without a code
    // and does not fail the read. In the run of blank lines only the first is looked at.
    const char* raw_requests[] = {
        "",  // connect and close at once
        "hello there\r\n",
        "\x01\x02\x03 \x7f\r\n",
        "GET\r\n",
        "\r\n\r\n\r\n",
        "GET /?c%6Fde=x HTTP/1.1\r\n",
    };
    for (const char* request : raw_requests) {
        EXPECT_EQ(send_and_receive(port_, request), kStopped) << request;
    }
    // The first request that carries an error ends the wait, with the stopped page.
    EXPECT_EQ(curl(url("/?error=access_denied&state=s1")), kStopped);
    const auto callback = result();
    ASSERT_TRUE(callback.has_value()) << callback.error();
    EXPECT_EQ(*callback, (Callback{nullopt, "s1", "access_denied"}));
    EXPECT_FALSE(port_accepts());
}

// Neither the method nor the path is compared, and the header and body bytes after the first line
// feed play no part in the result.
TEST_F(ListenerWait, AnyMethodAndPathWithACodeEndsTheWait) {
    start();
    EXPECT_EQ(send_and_receive(port_,
                               "POST /some/other/path?code=c1&state=s HTTP/1.1\r\nHost: x\r\n"
                               "Content-Length: 3\r\n\r\nabc"),
              kSignedIn);
    const auto callback = result();
    ASSERT_TRUE(callback.has_value()) << callback.error();
    EXPECT_EQ(*callback, (Callback{"c1", "s", nullopt}));
}

// Guards the difference between an empty and an absent member: the callback holds an empty string,
// not nullopt, and that is enough to get the signed-in page.
TEST_F(ListenerWait, AnEmptyCodeStillSignsIn) {
    start();
    EXPECT_EQ(curl(url("/?code=")), kSignedIn);
    const auto callback = result();
    ASSERT_TRUE(callback.has_value()) << callback.error();
    EXPECT_EQ(*callback, (Callback{"", nullopt, nullopt}));
}

// The counterpart for error: its presence ends the wait, but the page is the stopped one because
// there is no code.
TEST_F(ListenerWait, AnEmptyErrorEndsTheWaitStopped) {
    start();
    EXPECT_EQ(send_and_receive(port_, "GET /?error= HTTP/1.1\r\n\r\n"), kStopped);
    const auto callback = result();
    ASSERT_TRUE(callback.has_value()) << callback.error();
    EXPECT_EQ(*callback, (Callback{nullopt, nullopt, ""}));
}

TEST_F(ListenerWait, ASilentSpareConnectionDoesNotStopTheRealRedirect) {
    // The short read limit matters because connections are served in turn: curl waits in the queue
    // for about 300 ms until the spare one is given up, well within its own ten seconds.
    start({.deadline = 20s, .read_timeout = 300ms, .accept_poll = 20ms});
    RawClient spare(port_);  // connects first, as a browser's preconnect does, and says nothing
    ASSERT_TRUE(spare.connected());
    EXPECT_EQ(curl(url("/callback?code=real&state=s")), kSignedIn);
    EXPECT_EQ(spare.receive_all(), kStopped);
    const auto callback = result();
    ASSERT_TRUE(callback.has_value()) << callback.error();
    EXPECT_EQ(*callback, (Callback{"real", "s", nullopt}));
}

// Some bytes have arrived, so the time-out counts as a failure and not as a silent connection. The
// code seen so far is not used, since the rest of its value may be missing. Error 11 is EAGAIN on
// Linux.
TEST_F(ListenerWait, AConnectionThatStallsMidLineEndsTheWait) {
    start({.deadline = 20s, .read_timeout = 300ms, .accept_poll = 20ms});
    RawClient stalled(port_);
    stalled.send("GET /?code=abc");  // no line feed, and then nothing
    EXPECT_EQ(stalled.receive_all(), "") << "a failed read gets no page";
    const auto callback = result();
    ASSERT_FALSE(callback.has_value());
    EXPECT_EQ(callback.error(),
              "Could not read the request: Resource temporarily unavailable (os error 11)");
    EXPECT_FALSE(port_accepts());
}

TEST_F(ListenerWait, NobodyComingTimesOut) {
    // The loop looks for a client at about 0, 120 and 240 ms; the check at about 360 ms finds the
    // 300 ms deadline passed.
    start({.deadline = 300ms, .read_timeout = 5s, .accept_poll = 120ms});
    const auto callback = result();
    ASSERT_FALSE(callback.has_value());
    EXPECT_EQ(callback.error(), "Sign-in timed out. Nothing was changed.");
    EXPECT_FALSE(port_accepts());
}

TEST_F(ListenerWait, AStallingClientCannotHoldTheWaitPastItsDeadline) {
    // The read limit is far beyond the deadline: the deadline must still end the wait.
    start({.deadline = 500ms, .read_timeout = 60s, .accept_poll = 20ms});
    RawClient stalled(port_);
    stalled.send("GET /?co");
    // The partial line makes this the deadline case: the error is the time-out text, not the read
    // failure that a stall at the read limit gives.
    const auto callback = result();
    ASSERT_FALSE(callback.has_value());
    EXPECT_EQ(callback.error(), "Sign-in timed out. Nothing was changed.");
}

TEST_F(ListenerWait, ASilentClientCannotHoldTheWaitPastItsDeadline) {
    start({.deadline = 500ms, .read_timeout = 60s, .accept_poll = 20ms});
    RawClient silent(port_);
    const auto callback = result();
    ASSERT_FALSE(callback.has_value());
    EXPECT_EQ(callback.error(), "Sign-in timed out. Nothing was changed.");
    // Nothing was sent, so the connection is answered as silent before the loop head notices the
    // deadline. The page waits in the socket, so it can be read after the result.
    EXPECT_EQ(silent.receive_all(), kStopped);
}

TEST_F(ListenerWait, BytesThatAreNotUtf8EndTheWait) {
    start();
    RawClient client(port_);
    // C3 opens a two-byte character and needs a byte from 80 to BF next, but 28 is a plain
    // parenthesis. The failure returns without an answer, hence the empty page below.
    client.send("GET /?code=\xC3\x28 HTTP/1.1\r\n");
    EXPECT_EQ(client.receive_all(), "");
    const auto callback = result();
    ASSERT_FALSE(callback.has_value());
    EXPECT_EQ(callback.error(), "Could not read the request: stream did not contain valid UTF-8");
}

TEST_F(ListenerWait, ALongLineCutInsideACharacterIsNotUtf8) {
    start();
    // "é" is two bytes; its first byte is the 8192nd byte of the line.
    std::string line = "GET /?error=";
    // The prefix is 12 bytes, so 8192 - 1 - 12 = 8179 letters follow and C3 lands at index 8191,
    // the last byte read. Its partner A9 falls past the cut.
    line += std::string(kRequestLineCap - 1 - line.size(), 'a');
    line += "\xC3\xA9 HTTP/1.1\r\n";
    ASSERT_EQ(static_cast<unsigned char>(line[kRequestLineCap - 1]), 0xC3);
    RawClient client(port_);
    client.send(line);
    const auto callback = result();
    ASSERT_FALSE(callback.has_value());
    EXPECT_EQ(callback.error(), "Could not read the request: stream did not contain valid UTF-8");
}

TEST_F(ListenerWait, ALongLineIsCutAt8192BytesBeforeParsing) {
    start();
    // The code sits past the cut: this request carries nothing.
    EXPECT_EQ(send_and_receive(
                  port_, "GET /?pad=" + std::string(9000, 'p') + "&code=late HTTP/1.1\r\n\r\n"),
              kStopped);
    // The state ends exactly at byte 8192; the rest of the line is never seen.
    std::string line = "GET /?code=early&state=";
    // The prefix is 23 bytes, so 8192 - 23 = 8169 letters fill the line exactly to the cap. If one
    // more byte were read, the state would end in T.
    line += std::string(kRequestLineCap - line.size(), 's');
    EXPECT_EQ(send_and_receive(port_, line + "TAIL&error=unseen HTTP/1.1\r\n\r\n"), kSignedIn);
    const auto callback = result();
    ASSERT_TRUE(callback.has_value()) << callback.error();
    EXPECT_EQ(callback->code, "early");
    EXPECT_EQ(callback->state, std::string(kRequestLineCap - 23, 's'));
    EXPECT_EQ(callback->error, nullopt);
}

TEST(AnswerPage, BytesOfBothAnswers) {
    EXPECT_EQ(answer_page(Outcome::signed_in), kSignedIn);
    EXPECT_EQ(answer_page(Outcome::stopped), kStopped);
    // Content-Length counts bytes of the body alone.
    const std::string page = answer_page(Outcome::signed_in);
    // The body starts after the blank line, whose four bytes are skipped, so the page size less
    // this offset is the length the header must announce.
    const std::size_t body_start = page.find("\r\n\r\n") + 4;
    EXPECT_NE(page.find("Content-Length: " + std::to_string(page.size() - body_start) + "\r\n"),
              std::string::npos);
}

}  // namespace
}  // namespace fenra::signin
