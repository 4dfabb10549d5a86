/*
 * Tests the two questions asked about an operation name: whether a window's capabilities list it,
 * and whether it belongs to the shell's own families. The first needs both the window and the
 * exact operation in the same capability; the second looks only at the form of the name.
 */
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
    // This operation is granted, but to "settings": a grant to one window must not leak to
    // another.
    EXPECT_FALSE(operation_allowed(capabilities, "main", "window.minimize"));
    EXPECT_FALSE(operation_allowed(capabilities, "main", "Window.close"));
    EXPECT_FALSE(operation_allowed(capabilities, "main", "window.close "));
    EXPECT_FALSE(operation_allowed(capabilities, "settings", "window.close"));
    EXPECT_FALSE(operation_allowed(capabilities, "nobody", "window.close"));
    // With no capabilities at all, everything is refused.
    EXPECT_FALSE(operation_allowed({}, "main", "window.close"));
}

TEST(Capability, ShellOperationsAreTheShellsOwnFamilies) {
    struct Case {
        const char* name;
        bool shell;
    };
    // The family with its dot decides, not whether the operation exists:
    // "window.no_such_operation" belongs to the shell, while "window" without a dot and
    // "windows.close" do not.
    const Case cases[] = {
        {"window.close", true},
        {"window.no_such_operation", true},
        {"event.listen", true},
        {"updater.check", true},
        {"process.exit", true},
        // Names the program answers itself, as "not found" when it has no such command.
        {"launch_app", false},
        {"launch_app.x", false},
        {"a.b", false},
        {".", false},
        {"window", false},
        {"windows.close", false},
        {"Window.close", false},
        {" window.close", false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_shell_operation(c.name), c.shell) << c.name;
    }
}
