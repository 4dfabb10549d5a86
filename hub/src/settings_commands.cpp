#include <fenra/settings/window_keys.h>
#include <hub/account_commands.h>

namespace fenra::hub {

settings::App settings_app(const webview::Application& app) {
    return settings::App{.id = app.context().identifier};
}

Result get_setting(Call& call) {
    auto key = call.args.string("key");
    if (!key) {
        return std::unexpected(key.error());
    }
    auto value = settings::window_get(settings_app(call.app), *key);
    if (!value) {
        return std::unexpected(value.error());
    }
    return nlohmann::ordered_json(*value);
}

Result set_setting(Call& call) {
    auto key = call.args.string("key");
    if (!key) {
        return std::unexpected(key.error());
    }
    auto value = call.args.value("value");
    if (!value) {
        return std::unexpected(value.error());
    }
    if (auto stored = settings::window_set(settings_app(call.app), *key, std::move(*value));
        !stored) {
        return std::unexpected(stored.error());
    }
    return nullptr;
}

}  // namespace fenra::hub
