#include <base/webview/shell_operations.h>
#include <hub/context.h>

#include <algorithm>

namespace fenra::hub {

const Deployment& deployment() {
    static const Deployment values{FENRA_ACCOUNT_HOST, FENRA_WEBSITE_HOST, FENRA_APP_ID,
                                   FENRA_UPDATE_PUBKEY};
    return values;
}

std::string content_security_policy(std::string_view account_host) {
    return "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
           "img-src 'self' data:; connect-src 'self' " +
           std::string(webview::kBridgeConnectSources) + " https://" + std::string(account_host);
}

namespace {

// A host that goes into a policy header must be a plain host name (or host:port): anything
// else could widen or break the policy.
bool plain_host(std::string_view host) {
    return !host.empty() && std::ranges::all_of(host, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == ':';
    });
}

}  // namespace

std::expected<webview::Context, std::string> build_context(const Deployment& deployment) {
    if (!plain_host(deployment.account_host)) {
        return std::unexpected("the account host \"" + deployment.account_host +
                               "\" is not a plain host name");
    }
    if (deployment.identifier.empty() || deployment.identifier.find('/') != std::string::npos) {
        return std::unexpected("the application identifier \"" + deployment.identifier +
                               "\" cannot name a directory");
    }
    webview::Context context;
    context.product_name = kProductName;
    context.version = kVersion;
    context.identifier = deployment.identifier;
    context.windows.push_back(webview::WindowConfig{
        .label = "main",
        .url = "index.html",
        .title = std::string(kProductName),
        .inner_size = {1580, 980},
        .min_inner_size = webview::Size{960, 640},
        .max_inner_size = std::nullopt,
        .resizable = true,
        .closable = true,
        .visible = true,
        .decorations = true,
        // The page's first full render: the window shows the finished page from its first frame.
        .ready_promise = "FenraHubReady",
    });
    context.assets = embedded_assets();
    if (context.assets.find("/index.html") == nullptr) {
        return std::unexpected("the embedded page has no /index.html");
    }
    context.content_security_policy = content_security_policy(deployment.account_host);
    // The window may call every operation the shell provides and nothing else: the update
    // and process services, which the shell does not carry, are refused by name.
    context.capabilities.push_back(
        webview::Capability{"fenraoffice-hub", {"main"}, webview::shell_operation_names()});
    return context;
}

}  // namespace fenra::hub
