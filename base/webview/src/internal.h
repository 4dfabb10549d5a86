#pragma once

#include <base/webview/application.h>

#include <string>
#include <string_view>

namespace fenra::webview {

// Private plumbing between the application, the bridge and the asset scheme.
struct ApplicationInternals {
    static const InvokeHandler& invoke_handler(Application& app) { return app.invoke_handler_; }
};

// The message handler name the injected bridge posts to.
inline constexpr const char* kBridgeHandlerName = "fenraHost";

// The script injected at document start into the main frame of every window, for `label`.
std::string bridge_script(std::string_view label);

// Wires the page bridge of `window` into its content manager.
void install_bridge(Application& app, Window& window, WebKitUserContentManager* manager);

// Runs one decoded request: permission check, shell operation or program command.
void dispatch(Application& app, Window& window, std::string name, nlohmann::json args,
              Responder responder);

// Serves the embedded files of `app` on the asset scheme of `context`.
void register_asset_scheme(Application& app, WebKitWebContext* context);

}  // namespace fenra::webview
