#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace fenra::hub {

struct Options {
    bool show_version = false;
    bool show_help = false;
    // Lets WebKitWebDriver drive the window. Off unless asked for.
    bool automation = false;
    // Write a PNG of the window once the page has rendered, then quit.
    std::optional<std::string> screenshot;
    // The session bus started the program to serve a call to its name (the D-Bus service
    // file's --gapplication-service): no window until something asks for one.
    bool service = false;
    // --action NAME[:TARGET]: run one of the hub's desktop actions (desktop_actions.h) in the
    // running hub, or in this one when none runs, instead of opening the window. For
    // launchers that do not activate the desktop entry's actions over the session bus.
    struct Action {
        std::string name;
        std::optional<std::string> target;
        friend bool operator==(const Action&, const Action&) = default;
    };
    std::optional<Action> action;
};

std::expected<Options, std::string> parse_options(const std::vector<std::string>& args);

std::string help_text(const std::string& program);

}  // namespace fenra::hub
