/*
 * Registers the program's actions with GApplication and opens the application on demand. An
 * activated action goes to Launch::run with its string target, if it has one. Launch::open starts
 * the application on the first call and returns that same one afterwards; a failed start is
 * remembered, not retried.
 */
#include <base/glib/callback_data.h>

#include <algorithm>

#include "launch.h"

namespace fenra::webview {

// Null while the application is not open; unlike present(), this does not start it.
Application* ActionCall::application() const {
    return launch_.app.get();
}

Application* ActionCall::present() const {
    return launch_.present();
}

Application* Launch::open() {
    if (failure || ended) {
        return nullptr;
    }
    if (!app) {
        auto started = start();
        if (!started) {
            failure = std::move(started.error());
            // Ends the main loop, so that Builder::run returns and reports the stored failure.
            g_application_quit(gapp);
            return nullptr;
        }
        app = std::move(*started);
    }
    return app.get();
}

Application* Launch::present() {
    // Read before open(), which sets app: windows just created are already shown by their page
    // load.
    const bool was_open = app != nullptr;
    Application* opened = open();
    if (opened != nullptr && was_open) {
        opened->present();
    }
    return opened;
}

namespace {

// Freed with the signal's closure; `launch` is borrowed and must outlive the actions.
struct BoundAction {
    Launch* launch;
    AppAction action;
};

// GLib has checked the parameter against the action's type before this runs.
void on_action(GSimpleAction* /*unused*/, GVariant* parameter, gpointer data) {
    auto* bound = static_cast<BoundAction*>(data);
    std::optional<std::string> target;
    if (parameter != nullptr && g_variant_is_of_type(parameter, G_VARIANT_TYPE_STRING)) {
        target.emplace(g_variant_get_string(parameter, nullptr));
    }
    bound->launch->run(bound->action, std::move(target));
}

}  // namespace

void add_actions(Launch& launch, const std::vector<AppAction>& actions) {
    for (const AppAction& action : actions) {
        const GVariantType* type =
            action.parameter == ActionParameter::string ? G_VARIANT_TYPE_STRING : nullptr;
        g_autoptr(GSimpleAction) simple = g_simple_action_new(action.name.c_str(), type);
        g_signal_connect_data(simple, "activate", G_CALLBACK(on_action),
                              glib::hand_over(std::make_unique<BoundAction>(&launch, action)),
                              glib::free_closure_data<BoundAction>, GConnectFlags{});
        g_action_map_add_action(G_ACTION_MAP(launch.gapp), G_ACTION(simple));
    }
}

// The parameter kind must match too: an action "open" taking a string is not found with
// `takes_string` false.
bool has_action(const std::vector<AppAction>& actions, std::string_view name, bool takes_string) {
    return std::ranges::any_of(actions, [&](const AppAction& action) {
        return action.name == name && (action.parameter == ActionParameter::string) == takes_string;
    });
}

}  // namespace fenra::webview
