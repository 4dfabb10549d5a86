#include <base/webview/capability.h>
#include <gtest/gtest.h>

using namespace fenra::webview;

TEST(Capability, AllowsOnlyListedOperationsForItsWindows) {
    const std::vector<Capability> capabilities{
        {"main-window", {"main"}, {"window.close", "event.listen"}},
        {"other", {"settings"}, {"window.minimize"}},
    };
    EXPECT_TRUE(operation_allowed(capabilities, "main", "window.close"));
    EXPECT_TRUE(operation_allowed(capabilities, "main", "event.listen"));
    EXPECT_FALSE(operation_allowed(capabilities, "main", "window.minimize"));
    EXPECT_FALSE(operation_allowed(capabilities, "main", "Window.close"));
    EXPECT_FALSE(operation_allowed(capabilities, "main", "window.close "));
    EXPECT_FALSE(operation_allowed(capabilities, "settings", "window.close"));
    EXPECT_FALSE(operation_allowed(capabilities, "nobody", "window.close"));
    EXPECT_FALSE(operation_allowed({}, "main", "window.close"));
}

TEST(Capability, ShellOperationsAreTheDottedNames) {
    EXPECT_TRUE(is_shell_operation("updater.check"));
    EXPECT_TRUE(is_shell_operation("process.exit"));
    EXPECT_FALSE(is_shell_operation("launch_app"));
    EXPECT_FALSE(is_shell_operation(""));
}
