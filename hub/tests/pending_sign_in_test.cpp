#include <arpa/inet.h>
#include <base/os/unique_fd.h>
#include <gtest/gtest.h>
#include <hub/pending_sign_in.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <future>
#include <memory>

namespace fenra::hub {
namespace {

using namespace std::chrono_literals;
using Wait = std::future<std::expected<account::Callback, std::string>>;

bool accepts(std::uint16_t port) {
    os::UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return ::connect(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

account::Listener opened() {
    auto listener = account::open_listener();
    EXPECT_TRUE(listener.has_value()) << listener.error();
    return std::move(*listener);
}

// Begins the attempt `state` for `page` with a fresh listener; answers its port.
std::uint16_t begin(PendingSignIn& pending, const std::string& state,
                    const std::shared_ptr<webview::Page>& page) {
    account::Listener listener = opened();
    const std::uint16_t port = listener.port();
    EXPECT_TRUE(pending.park(std::move(listener), state, page)) << state;
    return port;
}

// The wait of the attempt `state`, as await_sign_in runs it. Its own limits would outlast the
// test: only a stop can end it in time.
Wait wait_on(PendingSignIn& pending, const std::string& state) {
    auto listener = pending.take(state);
    EXPECT_TRUE(listener.has_value()) << state;
    return std::async(std::launch::async, [listener = std::move(*listener), state]() mutable {
        return account::wait_for_callback(std::move(listener), state, {.deadline = 600s});
    });
}

void expect_cancelled(Wait& wait) {
    const auto result = wait.get();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), account::kSignInCancelled);
}

TEST(PendingSignIn, EveryWayOfEndingAnAttemptEndsItsWaitAndClosesItsPorts) {
    enum class Ending { next_begin, cancel, page_gone, close };
    for (const Ending ending :
         {Ending::next_begin, Ending::cancel, Ending::page_gone, Ending::close}) {
        PendingSignIn pending;
        const auto page = std::make_shared<webview::Page>();
        const std::uint16_t first_port = begin(pending, "first", page);
        auto first = wait_on(pending, "first");
        const std::uint16_t parked_port = begin(pending, "parked", page);  // ends the first
        expect_cancelled(first);
        EXPECT_FALSE(accepts(first_port));

        auto parked = wait_on(pending, "parked");
        switch (ending) {
            case Ending::next_begin:
                begin(pending, "next", page);
                break;
            case Ending::cancel:
                pending.cancel_all();
                break;
            case Ending::page_gone:
                page->end();
                pending.end_page(*page);
                break;
            case Ending::close:
                pending.close();
                break;
        }
        expect_cancelled(parked);
        EXPECT_FALSE(accepts(parked_port));
        EXPECT_FALSE(pending.take("parked").has_value());
    }
}

// A wait may start late (its task queued behind others): it finds its own attempt's listener
// or nothing, never a newer attempt's.
TEST(PendingSignIn, AWaitTakesOnlyItsOwnAttemptsListenerAndOnlyOnce) {
    PendingSignIn pending;
    const auto page = std::make_shared<webview::Page>();
    begin(pending, "older", page);
    const std::uint16_t newer_port = begin(pending, "newer", page);
    EXPECT_FALSE(pending.take("older").has_value());
    EXPECT_FALSE(pending.take("").has_value());
    EXPECT_FALSE(pending.take("newe").has_value());
    EXPECT_TRUE(accepts(newer_port)) << "a wrong take leaves the listener parked";
    auto newer = pending.take("newer");
    ASSERT_TRUE(newer.has_value());
    EXPECT_EQ(newer->port(), newer_port);
    EXPECT_FALSE(pending.take("newer").has_value());
}

TEST(PendingSignIn, OnlyThePageThatBeganAnAttemptEndsItByGoing) {
    PendingSignIn pending;
    const auto began = std::make_shared<webview::Page>();
    const auto other = std::make_shared<webview::Page>();
    const std::uint16_t port = begin(pending, "s", began);
    other->end();
    pending.end_page(*other);
    EXPECT_TRUE(accepts(port));
    auto wait = wait_on(pending, "s");
    began->end();
    pending.end_page(*began);
    expect_cancelled(wait);
    EXPECT_FALSE(accepts(port));
}

// A begin that comes from a page already gone (its task ran late), or after the program
// began to end, leaves nothing open.
TEST(PendingSignIn, NothingIsBegunForAPageThatIsGoneOrOnceClosed) {
    enum class Late { page_gone, closed };
    for (const Late late : {Late::page_gone, Late::closed}) {
        PendingSignIn pending;
        const auto page = std::make_shared<webview::Page>();
        if (late == Late::page_gone) {
            page->end();
            pending.end_page(*page);
        } else {
            pending.close();
        }
        account::Listener listener = opened();
        const std::uint16_t port = listener.port();
        EXPECT_FALSE(pending.park(std::move(listener), "s", page));
        EXPECT_FALSE(accepts(port));
        EXPECT_FALSE(pending.take("s").has_value());
    }
}

}  // namespace
}  // namespace fenra::hub
