#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fenra::webview {

class Application;
class Window;

// What one shell operation is given: the window whose page asked, and the page's arguments
// (an object, or anything else the page sent).
struct ShellCall {
    Application& app;
    Window& window;
    const nlohmann::json& args;
};

// The answer the page's promise settles with, or the sentence it is rejected with.
using ShellResult = std::expected<nlohmann::ordered_json, std::string>;

// Where the injected bridge script offers an operation to the page.
enum class ShellSurface {
    CurrentWindow,  // a method of __HOST__.window.getCurrentWindow()
    Event,          // a function of __HOST__.event
    Listener,       // called by __HOST__.event.listen and the function it returns
};

// One operation of the shell itself. The table of these is the one list of the shell's
// operations: the dispatch runs them, the bridge script exposes them, and a program grants
// them to its windows by name.
struct ShellOperation {
    std::string_view name;  // as the page sends it, "window.minimize"
    ShellSurface surface;
    std::string_view member;  // the script's name for it, "minimize"
    // The script function's parameters, sent as the arguments object's keys in this order.
    std::span<const std::string_view> parameters;
    ShellResult (*run)(ShellCall& call);
};

std::span<const ShellOperation> shell_operations();

// The operation called `name`, or null when the shell provides none by that name.
const ShellOperation* find_shell_operation(std::string_view name);

// Every operation's name, in table order: what a capability lists to grant them all.
std::vector<std::string> shell_operation_names();

}  // namespace fenra::webview
