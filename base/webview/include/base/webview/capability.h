#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fenra::webview {

// Which shell operations ("window.minimize", "event.listen", ...) the windows it names may
// call. An operation that no capability of the window lists is refused.
struct Capability {
    std::string identifier;
    std::vector<std::string> windows;
    std::vector<std::string> operations;

    bool applies_to(std::string_view window) const;
    bool allows(std::string_view operation) const;
};

// True when some capability of `window` lists `operation`.
bool operation_allowed(const std::vector<Capability>& capabilities, std::string_view window,
                       std::string_view operation);

// Shell operations are named "<service>.<operation>"; the program's own commands have no dot.
inline bool is_shell_operation(std::string_view name) {
    return name.find('.') != std::string_view::npos;
}

}  // namespace fenra::webview
