#pragma once

#include <base/webview/application.h>
#include <hub/args.h>

#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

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
    // The page that sent the request: every command gets it, and may ask whether it is still
    // alive on any thread.
    std::shared_ptr<const webview::Page> page;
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
enum class Runs { Gui, GuiLater, Async, Blocking };

// A command's answer from what its work gave. A failure passes on as it is. Success answers
// null for work that gives nothing, the value itself where it is JSON or converts to it, and
// otherwise the value's own `to_json`, declared beside its type.
template <typename T>
Result answer(std::expected<T, std::string> result) {
    if (!result) {
        return std::unexpected(std::move(result).error());
    }
    if constexpr (std::is_void_v<T>) {
        return nullptr;
    } else if constexpr (std::is_constructible_v<nlohmann::ordered_json, T>) {
        return nlohmann::ordered_json(std::move(*result));
    } else {
        return to_json(*result);
    }
}

// The answer of `work` run on what reading a page argument gave (Args), or the argument's
// failure as it is. Nested, it reads several arguments in the table's order.
template <typename T, typename Work>
Result answer(std::expected<T, std::string> argument, Work&& work) {
    if (!argument) {
        return std::unexpected(std::move(argument).error());
    }
    return answer(std::forward<Work>(work)(std::move(*argument)));
}

// The functions a command runs, `Result f(Call&)`, live in fenra::hub::commands, apart from
// the library functions of the same names that they call.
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
