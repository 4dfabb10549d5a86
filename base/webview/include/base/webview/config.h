#pragma once

#include <base/webview/assets.h>
#include <base/webview/capability.h>

#include <optional>
#include <string>
#include <vector>

namespace fenra::webview {

// This shell's own name and version, as the About section names it.
inline constexpr std::string_view kShellName = "Fenra webview shell";
inline constexpr std::string_view kShellVersion = "1.0.0";

// The private scheme the embedded files are served from; the page's origin is
// kAssetScheme + "://localhost".
inline constexpr std::string_view kAssetScheme = "fenra";
inline constexpr std::string_view kAssetOrigin = "fenra://localhost";

// The bridge's transport, as a page's Content-Security-Policy must name it in connect-src:
// the bridge's own scheme and the http origin of that scheme's loopback form.
inline constexpr std::string_view kBridgeConnectSources = "fenra-ipc: http://fenra-ipc.localhost";

struct Size {
    int width = 0;
    int height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

// The longest a visible window keeps its web view covered while it waits for its page's
// ready promise.
inline constexpr unsigned kReadyCapMs = 2000;

struct WindowConfig {
    std::string label;
    std::string url;  // a path in the asset table, e.g. "index.html"
    std::string title;
    Size inner_size;
    std::optional<Size> min_inner_size;
    std::optional<Size> max_inner_size;
    bool resizable = true;
    bool closable = true;
    bool visible = true;
    bool decorations = true;
    // A global of the page (say "window.AppReady") holding a promise that settles once the
    // page has rendered in full. A visible window shows as its page starts loading, its web
    // view covered by the window's background until the promise settles or for at most
    // `ready_cap_ms`, so that the first page a person sees is a finished one (Window::when_ready
    // waits for it too, without the cap). Empty: the page is never covered.
    std::string ready_promise;
    unsigned ready_cap_ms = kReadyCapMs;
};

// Everything the shell needs to run an application: identity, windows, embedded files,
// the page policy and the permissions. Built once at start-up and immutable afterwards.
struct Context {
    std::string product_name;
    std::string version;
    std::string identifier;  // reverse-domain; names the per-user data directories
    std::vector<WindowConfig> windows;
    AssetTable assets;
    std::string content_security_policy;  // sent with every HTML response
    std::vector<Capability> capabilities;
};

}  // namespace fenra::webview
