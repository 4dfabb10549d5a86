#include <hub/about_command.h>
#include <hub/account_commands.h>
#include <hub/catalogue.h>
#include <hub/choose_document_command.h>
#include <hub/command_table.h>
#include <hub/launch.h>
#include <hub/local_user.h>
#include <hub/open_document_command.h>
#include <hub/open_in_browser.h>
#include <hub/recent_commands.h>
#include <hub/recent_thumbnail_command.h>
#include <hub/settings_commands.h>
#include <hub/show_in_folder_command.h>
#include <hub/sign_in_commands.h>
#include <hub/template_commands.h>
#include <hub/titlebar_commands.h>

#include <algorithm>
#include <array>

namespace fenra::hub {

namespace {

constexpr std::array kCommands = {
    Command{"installed_apps", Runs::Gui, commands::installed_apps},
    Command{"launch_app", Runs::Gui, commands::launch_app},
    Command{"open_in_browser", Runs::Gui, commands::open_in_browser},
    Command{"local_user", Runs::Gui, commands::local_user},
    // Whatever touches a document's path runs off the GUI thread: a share that stopped
    // answering holds whoever asks it about a path for as long as path_probe waits.
    Command{"recent_documents", Runs::Blocking, commands::recent_documents},
    Command{"launch_recent", Runs::Blocking, commands::launch_recent},
    Command{"forget_recent", Runs::Blocking, commands::forget_recent},
    Command{"open_document", Runs::Blocking, commands::open_document},
    Command{"choose_document", Runs::GuiLater, commands::choose_document},
    // The file manager may take a while to answer over the session bus.
    Command{"show_in_folder", Runs::Blocking, commands::show_in_folder},
    Command{"recent_path", Runs::Blocking, commands::recent_path},
    // The Templates and Documents folders are a person's document paths like any other.
    Command{"templates", Runs::Blocking, commands::templates},
    Command{"new_from_template", Runs::Blocking, commands::new_from_template},
    // Reads the document and may wait for a thumbnailer.
    Command{"recent_thumbnail", Runs::Blocking, commands::recent_thumbnail},
    Command{"get_setting", Runs::Gui, commands::get_setting},
    Command{"set_setting", Runs::Gui, commands::set_setting},
    Command{"begin_sign_in", Runs::Async, commands::begin_sign_in},
    Command{"await_sign_in", Runs::Blocking, commands::await_sign_in},
    Command{"cancel_sign_in", Runs::Gui, commands::cancel_sign_in},
    Command{"account_exchange", Runs::Blocking, commands::account_exchange},
    Command{"account_whoami", Runs::Blocking, commands::account_whoami},
    Command{"account_destinations", Runs::Blocking, commands::account_destinations},
    Command{"account_sign_out", Runs::Blocking, commands::account_sign_out},
    // The account client blocks, so the summary runs on the blocking pool too.
    Command{"hub_account_summary", Runs::Blocking, commands::hub_account_summary},
    Command{"about_info", Runs::Gui, commands::about_info},
    Command{"titlebar_appearance", Runs::Gui, commands::titlebar_appearance},
    Command{"titlebar_install", Runs::Gui, commands::titlebar_install},
    Command{"titlebar_set_max_button", Runs::Gui, commands::titlebar_set_max_button},
    Command{"titlebar_default", Runs::Gui, commands::titlebar_default},
    Command{"titlebar_max_hovered", Runs::Gui, commands::titlebar_max_hovered},
};

void settle(const webview::Responder& responder, const Result& result) {
    if (result) {
        responder.resolve(*result);
    } else {
        responder.reject(result.error());
    }
}

// Nothing a command throws may cross into GTK's or the pool's stack frames.
Result run_guarded(const Command& command, Call& call) {
    try {
        return command.run(call);
    } catch (const std::exception& error) {
        return std::unexpected(std::string(command.name) + " failed: " + error.what());
    }
}

}  // namespace

std::span<const Command> command_table() {
    return kCommands;
}

const Command* find_command(std::string_view name) {
    const auto* it = std::ranges::find(kCommands, name, &Command::name);
    return it == kCommands.end() ? nullptr : &*it;
}

void handle_request(webview::Application& app, const webview::Request& request,
                    webview::Responder responder) {
    const Command* command = find_command(request.name);
    if (command == nullptr) {
        responder.reject("Command " + request.name + " not found");
        return;
    }
    if (command->runs == Runs::Gui) {
        Call call{app, request.window, request.page, Args(command->name, request.args)};
        settle(responder, run_guarded(*command, call));
        return;
    }
    if (command->runs == Runs::GuiLater) {
        Call call{app, request.window, request.page, Args(command->name, request.args), responder};
        if (auto started = run_guarded(*command, call); !started) {
            responder.reject(started.error());
        }
        return;
    }
    // Async commands read their arguments inside the task too, so their argument errors
    // arrive asynchronously like their answers.
    app.runtime().spawn(
        [&app, command, args = request.args, page = request.page, responder]() mutable {
            auto body = [&app, command, args = std::move(args), page = std::move(page), responder] {
                Call call{app, nullptr, page, Args(command->name, args)};
                settle(responder, run_guarded(*command, call));
            };
            if (command->runs == Runs::Blocking) {
                app.runtime().spawn_blocking(std::move(body));
            } else {
                body();
            }
        });
}

}  // namespace fenra::hub
