#pragma once

#include <base/webview/application.h>
#include <hub/args.h>

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace fenra::hub {

// A command's answer (one JSON value; objects keep the member order they were built in) or
// its user-facing failure sentence.
using Result = std::expected<nlohmann::ordered_json, std::string>;

// What a command receives: the host's injected arguments and the page's arguments.
struct Call {
    webview::Application& app;
    // The window whose page sent the request. Only GUI commands get one; it must not be
    // touched off the GUI thread.
    webview::Window* window;
    Args args;
    // GuiLater commands only: the page's answer, settled once the command is done.
    std::optional<webview::Responder> reply = std::nullopt;
};

// Where a command runs: to completion on the GUI thread inside the dispatch; on the GUI
// thread, answering later (a dialog the person answers); as a task on the runtime; or as a
// task that hands the whole body to the blocking pool.
//
// A GuiLater command starts inside the dispatch and keeps `Call::reply` to answer through.
// A failure it returns is the answer at once; what it returns on success is not looked at.
enum class Runs { Gui, GuiLater, Async, AsyncPool };

struct Command {
    std::string_view name;
    Runs runs;
    Result (*run)(Call&);
};

// Every command the page may call, in the order the program documents them.
std::span<const Command> command_table();

// Exact, case-sensitive lookup; null when the name is not in the table.
const Command* find_command(std::string_view name);

// The bridge's handler for the program's own commands.
void handle_request(webview::Application& app, const webview::Request& request,
                    webview::Responder responder);

}  // namespace fenra::hub
