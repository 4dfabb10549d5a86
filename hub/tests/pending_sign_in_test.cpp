#include <arpa/inet.h>
#include <base/os/unique_fd.h>
#include <gtest/gtest.h>
#include <hub/pending_sign_in.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <future>

namespace fenra::hub {
namespace {

using namespace std::chrono_literals;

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

// A wait on the listener `pending` hands out, as await_sign_in runs it. Its own limits would
// outlast the test: only a stop can end it in time.
std::future<std::expected<account::Callback, std::string>> wait_on(PendingSignIn& pending) {
    auto listener = pending.take();
    EXPECT_TRUE(listener.has_value());
    return std::async(std::launch::async, [listener = std::move(*listener)]() mutable {
        return account::wait_for_callback(std::move(listener), {.deadline = 600s});
    });
}

void expect_cancelled(std::future<std::expected<account::Callback, std::string>>& wait) {
    const auto result = wait.get();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), account::kSignInCancelled);
}

TEST(PendingSignIn, EveryWayOfEndingAnAttemptEndsWaitsAndClosesPorts) {
    enum class Ending { next_begin, cancel, close };
    for (const Ending ending : {Ending::next_begin, Ending::cancel, Ending::close}) {
        PendingSignIn pending;
        account::Listener first = opened();
        const std::uint16_t first_port = first.port();
        pending.park(std::move(first));
        auto waiting = wait_on(pending);
        account::Listener parked = opened();
        const std::uint16_t parked_port = parked.port();
        pending.park(std::move(parked));  // itself a new begin: the first wait ends
        expect_cancelled(waiting);
        EXPECT_FALSE(accepts(first_port));

        auto second = wait_on(pending);
        account::Listener newest = opened();
        const std::uint16_t newest_port = newest.port();
        switch (ending) {
            case Ending::next_begin:
                pending.park(std::move(newest));
                EXPECT_TRUE(accepts(newest_port));
                break;
            case Ending::cancel:
                pending.park(std::move(newest));
                pending.cancel_all();
                EXPECT_FALSE(accepts(newest_port));
                EXPECT_FALSE(pending.take().has_value());
                break;
            case Ending::close:
                pending.close();
                pending.park(std::move(newest));  // a late begin after the loop ended
                EXPECT_FALSE(accepts(newest_port));
                EXPECT_FALSE(pending.take().has_value());
                break;
        }
        expect_cancelled(second);
        EXPECT_FALSE(accepts(parked_port));
    }
}

}  // namespace
}  // namespace fenra::hub
