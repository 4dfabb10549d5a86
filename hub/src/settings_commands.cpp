/*
 * Reads and writes single settings by key for the calling app; both handlers take the settings
 * identity from the app context's identifier, so a value is read back under the identity it was
 * written with.
 */
#include <fenra/settings/window_keys.h>
#include <hub/settings_commands.h>

namespace fenra::hub {

settings::App settings_app(const webview::Application& app) {
    return settings::App{.id = app.context().identifier};
}

Result commands::get_setting(Call& call) {
    return answer(call.args.string("key"), [&](const std::string& key) {
        return settings::window_get(settings_app(call.app), key);
    });
}

Result commands::set_setting(Call& call) {
    return answer(call.args.string("key"), [&](const std::string& key) {
        return answer(call.args.value("value"), [&](nlohmann::json value) {
            return settings::window_set(settings_app(call.app), key, std::move(value));
        });
    });
}

}  // namespace fenra::hub
