#include <base/webview/application.h>
#include <hub/catalogue.h>
#include <hub/desktop_actions.h>
#include <hub/launch.h>

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace fenra::hub {

namespace {

void say(std::string_view action, const std::string& what) {
    std::fprintf(stderr, "%s: %.*s: %s\n", g_get_prgname(), static_cast<int>(action.size()),
                 action.data(), what.c_str());
    std::fflush(stderr);
}

// Shows the window (opening it if the hub was started for this) and, once its page is
// ready, tells the page what to do.
void present_and_tell(const webview::ActionCall& call, std::string_view event,
                      nlohmann::json payload) {
    webview::Application* app = call.present();
    webview::Window* main = app != nullptr ? app->window("main") : nullptr;
    if (main == nullptr) {
        return;
    }
    // The window wrapper lives as long as the application; when_ready calls nothing once
    // it is gone.
    main->when_ready([main, event = std::string(event), payload = std::move(payload)] {
        main->emit(event, payload);
    });
}

void show_view(const webview::ActionCall& call, std::string_view name) {
    const auto view = view_named(name);
    if (!view) {
        say("show-view", "there is no view " + quoted_target(name));
        return;
    }
    present_and_tell(call, kShowViewEvent, std::string(*view));
}

}  // namespace

std::optional<std::string_view> view_named(std::string_view name) {
    const auto* found = std::ranges::find(kViews, name);
    if (found == std::end(kViews)) {
        return std::nullopt;
    }
    return *found;
}

std::string quoted_target(std::string_view target) {
    constexpr std::size_t kShown = 64;
    nlohmann::json text = std::string(target.substr(0, kShown));
    return text.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace) +
           (target.size() > kShown ? "…" : "");
}

std::vector<webview::AppAction> desktop_actions() {
    using webview::ActionCall;
    using webview::ActionParameter;
    return {
        {"open-document", ActionParameter::none,
         [](const ActionCall& call) { present_and_tell(call, kOpenDocumentEvent, nullptr); }},
        {"recent-documents", ActionParameter::none,
         [](const ActionCall& call) { show_view(call, "recent"); }},
        {"show-view", ActionParameter::string,
         [](const ActionCall& call) { show_view(call, call.target().value_or("")); }},
        // Needs no window: the app starts and the hub, if it was started for this, ends
        // once the bus has been quiet for a while.
        {"launch-app", ActionParameter::string,
         [](const ActionCall& call) {
             const std::string slug = call.target().value_or("");
             if (auto launched = launch_app(slug, search_places()); !launched) {
                 say("launch-app", quoted_target(slug) + ": " + launched.error());
             }
         }},
    };
}

bool is_desktop_action(std::string_view name, bool with_target) {
    return std::ranges::any_of(desktop_actions(), [&](const webview::AppAction& action) {
        return action.name == name &&
               (action.parameter == webview::ActionParameter::string) == with_target;
    });
}

}  // namespace fenra::hub
