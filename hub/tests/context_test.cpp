/*
 * Checks the context that the hub's window is built from: its security policy, its single window,
 * the operations granted to that window and the embedded page. The tests build it from
 * deployment(), and the refusal test alters one value at a time in a copy.
 */
#include <base/webview/shell_operations.h>
#include <gtest/gtest.h>
#include <hub/context.h>

#include <algorithm>

using namespace fenra::hub;

TEST(Context, PolicyNamesSelfTheBridgeAndTheDefaultAccountSite) {
    EXPECT_EQ(content_security_policy("account.example.org"),
              "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
              "img-src 'self' data:; connect-src 'self' fenra-ipc: http://fenra-ipc.localhost "
              "https://account.example.org");
}

TEST(Context, MainWindowAndCapabilityAsConfigured) {
    auto context = build_context(deployment());
    // error() is evaluated only when the assertion fails; the later lines dereference the context,
    // so the test must not go on without one.
    ASSERT_TRUE(context.has_value()) << context.error();
    ASSERT_EQ(context->windows.size(), 1U);
    const auto& main = context->windows.front();
    EXPECT_EQ(main.label, "main");
    EXPECT_EQ(main.title, "FenraOffice Hub");
    EXPECT_EQ(main.inner_size, (fenra::webview::Size{1580, 980}));
    EXPECT_EQ(main.min_inner_size, (fenra::webview::Size{960, 640}));
    EXPECT_FALSE(main.max_inner_size.has_value());
    EXPECT_TRUE(main.decorations);
    EXPECT_EQ(context->content_security_policy, content_security_policy(deployment().account_host));

    ASSERT_EQ(context->capabilities.size(), 1U);
    const auto& capability = context->capabilities.front();
    EXPECT_EQ(capability.identifier, "fenraoffice-hub");
    // These must stay refused even though the window is granted the shell's whole list of
    // operations.
    for (const char* refused : {"updater.check", "updater.download_and_install", "process.exit",
                                "process.restart", "window.set_size", "window.maximize"}) {
        EXPECT_FALSE(capability.allows(refused)) << refused;
    }
    EXPECT_TRUE(capability.allows("window.start_dragging"));
    // The window is granted the shell's operations as the shell lists them.
    EXPECT_EQ(capability.operations, fenra::webview::shell_operation_names());
}

// The account host is written into the policy text, where a semicolon ends a directive:
// "evil.example; script-src *" would add a directive of its own. Upper case, spaces, a path and an
// empty host are refused as well.
TEST(Context, RefusesDeploymentValuesThatWouldBendThePolicy) {
    for (const char* host :
         {"", "evil.example; script-src *", "Account.Example", "a b", "host/path"}) {
        Deployment bad = deployment();
        bad.account_host = host;
        EXPECT_FALSE(build_context(bad).has_value()) << host;
    }
    // Starts from a fresh copy with a valid host, so only the identifier can cause the refusal.
    Deployment bad = deployment();
    bad.identifier = "../escape";
    EXPECT_FALSE(build_context(bad).has_value());
}

TEST(Context, EmbeddedPageHasTheHubDocument) {
    const auto assets = embedded_assets();
    EXPECT_NE(assets.find("/index.html"), nullptr);
    // Compares neighbouring entries by path alone, which must be in ascending order.
    EXPECT_TRUE(std::ranges::is_sorted(assets.entries(), {}, &fenra::webview::Asset::path));
}
