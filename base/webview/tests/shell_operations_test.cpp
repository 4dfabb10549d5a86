/*
 * Checks that the shell's table of operations, the lookup by name, the name families and the
 * script given to pages all agree. The first test walks the table itself; the second compares the
 * generated bridge script with a written-out list of the functions it should contain. A new
 * operation therefore needs a new entry in that list as well.
 */
#include <base/webview/capability.h>
#include <base/webview/shell_operations.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "../src/internal.h"

using namespace fenra::webview;

namespace {

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    // The search resumes one character after each match, so overlapping matches count too: "aa"
    // occurs twice in "aaa".
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

}  // namespace

TEST(ShellOperations, OneEntryPerNameInTheShellsFamilies) {
    std::set<std::string_view> names;
    for (const ShellOperation& operation : shell_operations()) {
        // insert reports false in `second` for a name already seen, which exposes a duplicate.
        EXPECT_TRUE(names.insert(operation.name).second) << operation.name;
        EXPECT_TRUE(is_shell_operation(operation.name)) << operation.name;
        // Comparing addresses shows that the lookup returns the table's own entry, not an equal
        // one elsewhere.
        EXPECT_EQ(find_shell_operation(operation.name), &operation) << operation.name;
    }
    EXPECT_EQ(shell_operation_names().size(), shell_operations().size());
    // Operation names a capability could list but the shell does not provide.
    for (const char* absent : {"updater.check", "process.exit", "window.set_size",
                               "window.maximize", "window.", "event.listen ", "minimize"}) {
        // Belonging to a family is not enough: "updater.check" passes is_shell_operation yet has
        // no entry here. A bare prefix, a trailing space or a missing family must not match
        // either.
        EXPECT_EQ(find_shell_operation(absent), nullptr) << absent;
    }
}

// The page reaches each operation through exactly one script function, written from the table.
TEST(ShellOperations, TheBridgeScriptOffersEachOperationOnce) {
    const std::string script = bridge_script("main");
    struct Case {
        const char* name;
        const char* function;
    };
    // Each function is given as the exact text expected in the script, trailing comma included, so
    // a change in spacing or parameter names fails too.
    const Case cases[] = {
        {"window.minimize", R"(minimize: () => invoke("window.minimize"),)"},
        {"window.toggle_maximize", R"(toggleMaximize: () => invoke("window.toggle_maximize"),)"},
        {"window.close", R"(close: () => invoke("window.close"),)"},
        {"window.start_dragging", R"(startDragging: () => invoke("window.start_dragging"),)"},
        {"window.start_resize_dragging",
         R"(startResizeDragging: (value) => invoke("window.start_resize_dragging", { value }),)"},
        {"window.is_maximized", R"(isMaximized: () => invoke("window.is_maximized"),)"},
        {"window.set_background_color",
         R"(setBackgroundColor: (value) => invoke("window.set_background_color", { value }),)"},
        {"event.listen", R"(listen: (event) => invoke("event.listen", { event }),)"},
        {"event.unlisten", R"(unlisten: (event) => invoke("event.unlisten", { event }),)"},
        {"event.emit", R"(emit: (event, payload) => invoke("event.emit", { event, payload }),)"},
        {"event.emit_to",
         R"(emitTo: (target, event, payload) => invoke("event.emit_to", { target, event, payload }),)"},
    };
    // Equal sizes, together with each name being found below, mean that an operation added to the
    // table without a case here fails the test.
    ASSERT_EQ(std::size(cases), shell_operations().size());
    for (const Case& c : cases) {
        EXPECT_NE(find_shell_operation(c.name), nullptr) << c.name;
        // The expected function already contains the quoted name once, so a count of 1 in the next
        // check leaves no room for another mention.
        EXPECT_EQ(occurrences(script, c.function), 1U) << c.function;
        // Named nowhere else in the script, so no second list can drift from the table.
        EXPECT_EQ(occurrences(script, '"' + std::string(c.name) + '"'), 1U) << c.name;
        EXPECT_EQ(occurrences(script, "'" + std::string(c.name) + "'"), 0U) << c.name;
    }
    // This forbids the percent sign anywhere in the script, so even a literal one, such as a
    // remainder operator, would fail.
    EXPECT_EQ(script.find('%'), std::string::npos) << "a placeholder was left unfilled";
    // The label is the argument passed to bridge_script above, written into the script as a quoted
    // string.
    EXPECT_NE(script.find(R"(label: "main",)"), std::string::npos);
}
