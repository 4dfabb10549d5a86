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
    // page has rendered in full. A visible window is shown when it settles, or after
    // kRevealCap, so that its first frame is a finished page. Empty: shown at once.
    std::string ready_promise;
};

// The longest a visible window waits for its page's ready promise before it is shown.
inline constexpr unsigned kRevealCapMs = 2000;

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
