/*
 * Tests how callbacks registered with Page::when_gone run when a page ends. Each registration
 * returns a watch; the callback runs at end() only if its watch is still held, and at once if the
 * page has already ended. A watch also shares ownership of its page.
 */
#include <base/webview/page.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fenra::webview {
namespace {

TEST(Page, EndingCallsWhatWaitsInOrderOnce) {
    const auto page = std::make_shared<Page>();
    std::vector<std::string> called;
    // The watches must be kept in variables: a discarded one would be dropped at once and its
    // callback never called.
    auto first = page->when_gone([&] { called.emplace_back("first"); });
    auto second = page->when_gone([&] { called.emplace_back("second"); });
    EXPECT_TRUE(page->alive());
    EXPECT_TRUE(called.empty());

    page->end();
    EXPECT_FALSE(page->alive());
    EXPECT_EQ(called, (std::vector<std::string>{"first", "second"}));
    page->end();
    EXPECT_EQ(called.size(), 2U) << "a second end calls nothing again";
}

TEST(Page, ADroppedWatchIsNotCalled) {
    const auto page = std::make_shared<Page>();
    // Each callback adds a different amount, so the total tells which ran: 10 means the moved
    // watch alone, without the dropped 1 or the replaced 100.
    int called = 0;
    {
        auto dropped = page->when_gone([&] { ++called; });
    }
    auto kept = page->when_gone([&] { called += 10; });
    auto moved_to = std::move(kept);
    auto replaced = page->when_gone([&] { called += 100; });
    replaced = Page::Watch{};  // assigning over a watch drops it
    page->end();
    EXPECT_EQ(called, 10);
}

// What runs when the page goes may take apart what a later call would have run on.
TEST(Page, ACallMayDropTheWatchOfOneStillToCome) {
    const auto page = std::make_shared<Page>();
    std::optional<Page::Watch> later;
    std::vector<std::string> called;
    // `later` is captured by reference and filled in below, before end() runs this callback, so
    // the reset drops a live watch in the middle of the calls.
    auto first = page->when_gone([&] {
        called.emplace_back("first");
        later.reset();
    });
    later = page->when_gone([&] { called.emplace_back("later"); });
    page->end();
    EXPECT_EQ(called, (std::vector<std::string>{"first"}));
}

TEST(Page, AskingAPageThatIsGoneCallsAtOnce) {
    const auto page = std::make_shared<Page>();
    page->end();
    bool called = false;
    // No end() follows, so the callback can only have run inside when_gone itself.
    auto watch = page->when_gone([&] { called = true; });
    EXPECT_TRUE(called);
}

// A watch may outlive what the window holds of the page.
TEST(Page, AWatchKeepsItsPage) {
    auto page = std::make_shared<Page>();
    bool called = false;
    auto watch = page->when_gone([&] { called = true; });
    const std::weak_ptr<Page> weak = page;
    page.reset();
    EXPECT_FALSE(weak.expired());
    watch = Page::Watch{};
    EXPECT_TRUE(weak.expired());
    // Letting the last owner go frees the page without calling back; the watch was dropped before
    // the page could go.
    EXPECT_FALSE(called);
}

}  // namespace
}  // namespace fenra::webview
