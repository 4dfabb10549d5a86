#pragma once

#include <base/webview/app_action.h>
#include <base/webview/application.h>
#include <gio/gio.h>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fenra::webview {

// The run in progress, as the toolkit application's signals and the actions see it: how to
// open the application's windows, the application once they are open, and what went wrong.
struct Launch {
    GApplication* gapp = nullptr;
    std::function<std::expected<std::unique_ptr<Application>, RunError>()> start;
    std::unique_ptr<Application> app;
    std::optional<RunError> failure;
    // The loop has ended: nothing opens any more, whatever still arrives.
    bool ended = false;
    // An action this start runs in place of opening the windows (Builder::start_with_action),
    // taken by the first activation.
    std::optional<std::pair<std::string, std::optional<std::string>>> start_action;

    // Opens the windows once; null (and the run quits) when that failed, now or before.
    Application* open();
    // Opens the windows if needed, then shows and raises them.
    Application* present();
    // Runs an action's handler for one call.
    void run(const AppAction& action, std::optional<std::string> target) {
        action.run(ActionCall(*this, std::move(target)));
    }
};

// Adds the actions to the application's action map; GApplication exports them on the session
// bus when it registers, so they must be added before.
void add_actions(Launch& launch, const std::vector<AppAction>& actions);

// Whether `actions` has one named `name` that takes a string exactly when `takes_string`.
bool has_action(const std::vector<AppAction>& actions, std::string_view name, bool takes_string);

}  // namespace fenra::webview
