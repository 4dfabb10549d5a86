#include <base/webview/capability.h>

#include <algorithm>

namespace fenra::webview {

bool Capability::applies_to(std::string_view window) const {
    return std::ranges::find(windows, window) != windows.end();
}

bool Capability::allows(std::string_view operation) const {
    return std::ranges::find(operations, operation) != operations.end();
}

bool operation_allowed(const std::vector<Capability>& capabilities, std::string_view window,
                       std::string_view operation) {
    return std::ranges::any_of(capabilities, [&](const Capability& c) {
        return c.applies_to(window) && c.allows(operation);
    });
}

}  // namespace fenra::webview
