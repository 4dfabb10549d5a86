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
};

std::expected<Options, std::string> parse_options(const std::vector<std::string>& args);

std::string help_text(const std::string& program);

}  // namespace fenra::hub
