/*
 * Decides by exact name whether a window may run an operation, and tells by prefix which command
 * names belong to the shell; dispatch asks the second question first.
 */
#include <base/webview/capability.h>

#include <algorithm>
#include <array>

namespace fenra::webview {

bool Capability::applies_to(std::string_view window) const {
    return std::ranges::find(windows, window) != windows.end();
}

bool Capability::allows(std::string_view operation) const {
    return std::ranges::find(operations, operation) != operations.end();
}

bool operation_allowed(const std::vector<Capability>& capabilities, std::string_view window,
                       std::string_view operation) {
    // One capability must name both the window and the operation; two that each name one grant
    // nothing, and an empty list refuses everything.
    return std::ranges::any_of(capabilities, [&](const Capability& c) {
        return c.applies_to(window) && c.allows(operation);
    });
}

bool is_shell_operation(std::string_view name) {
    static constexpr std::array<std::string_view, 4> kFamilies = {"window.", "event.", "updater.",
                                                                  "process."};
    return std::ranges::any_of(
        kFamilies, [name](std::string_view family) { return name.starts_with(family); });
}

}  // namespace fenra::webview
