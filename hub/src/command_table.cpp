#include <hub/command_table.h>
#include <hub/titlebar_commands.h>

#include <algorithm>
#include <array>

namespace fenra::hub {

namespace {

constexpr std::array kCommands = {
    Command{"titlebar_set_max_button", Runs::Gui, titlebar_set_max_button},
    Command{"titlebar_default", Runs::Gui, titlebar_default},
    Command{"titlebar_max_hovered", Runs::Gui, titlebar_max_hovered},
};

void settle(const webview::Responder& responder, const Result& result) {
    if (result) {
        responder.resolve(*result);
    } else {
        responder.reject(result.error());
    }
}

}  // namespace

std::span<const Command> command_table() { return kCommands; }

const Command* find_command(std::string_view name) {
    auto it = std::ranges::find(kCommands, name, &Command::name);
    return it == kCommands.end() ? nullptr : &*it;
}

void handle_request(webview::Application& app, const webview::Request& request,
                    webview::Responder responder) {
    const Command* command = find_command(request.name);
    if (command == nullptr) {
        return responder.reject("Command " + request.name + " not found");
    }
    if (command->runs == Runs::Gui) {
        Call call{app, request.window, Args(command->name, request.args)};
        return settle(responder, command->run(call));
    }
    // Async commands read their arguments inside the task too, so their argument errors
    // arrive asynchronously like their answers.
    app.runtime().spawn([&app, command, args = request.args, responder]() mutable {
        auto body = [&app, command, args = std::move(args), responder] {
            Call call{app, nullptr, Args(command->name, args)};
            settle(responder, command->run(call));
        };
        if (command->runs == Runs::AsyncPool) {
            app.runtime().spawn_blocking(std::move(body));
        } else {
            body();
        }
    });
}

}  // namespace fenra::hub
