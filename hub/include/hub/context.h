#pragma once

#include <base/webview/config.h>

#include <expected>
#include <string>

namespace fenra::hub {

inline constexpr std::string_view kProductName = "FenraOffice Hub";
inline constexpr std::string_view kVersion = FENRA_HUB_VERSION;  // the project's version
// The name WebKitWebDriver sessions ask for as browserName.
inline constexpr std::string_view kAutomationName = "fenraoffice-hub";

// Values fixed per deployment at build time.
struct Deployment {
    std::string account_host;
    std::string website_host;
    std::string identifier;
    std::string update_public_key;
};
const Deployment& deployment();

// The page's Content-Security-Policy for a given default account host.
std::string content_security_policy(std::string_view account_host);

// The whole static application context: window "main", embedded page, policy and the one
// capability. Fails when the build's own values cannot make a sound context.
std::expected<webview::Context, std::string> build_context(const Deployment& deployment);

// The embedded page files, generated at build time.
webview::AssetTable embedded_assets();

}  // namespace fenra::hub
