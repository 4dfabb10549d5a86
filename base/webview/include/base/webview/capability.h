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

// Whether `name` belongs to one of the shell's own operation families ("window.",
// "event.", and the update and process services' "updater." and "process.", which are never
// carried and so always refused). Every other name, dotted or not, is the program's to answer.
bool is_shell_operation(std::string_view name);

}  // namespace fenra::webview
