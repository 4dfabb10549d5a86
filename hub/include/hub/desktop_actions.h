#pragma once

#include <base/webview/app_action.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The actions the desktop may ask of the hub by name, exported on the session bus under the
// application id (a desktop entry's actions, `gapplication action`, org.gtk.Actions), whether
// the hub is running or the bus starts it for the call:
//   open-document      the window, then the page's "Open…" flow (the file chooser)
//   recent-documents   the window on the Recent view (the desktop entry's action: entries
//                      activate their actions without a target)
//   show-view 's'      the window on one of kViews
//   launch-app 's'     starts the app with that slug, as its card does; no window
// An unknown view or app does nothing but say so in one line on stderr.
//
// The page hears of what it has to do through two events, sent once it is ready (and only
// when it listens):
//   show-view       "home" | "recent" | "starred"
//   open-document   null
namespace fenra::hub {

inline constexpr std::string_view kShowViewEvent = "show-view";
inline constexpr std::string_view kOpenDocumentEvent = "open-document";

// The views show-view names, as the page names them.
inline constexpr std::string_view kViews[] = {"home", "recent", "starred"};

// The view `name` names, or nothing.
std::optional<std::string_view> view_named(std::string_view name);

// How a target is shown in a line on stderr: at most 64 bytes of it, quoted.
std::string quoted_target(std::string_view target);

std::vector<webview::AppAction> desktop_actions();

// Whether one of desktop_actions() is called `name` and takes a target exactly when
// `with_target`: what --action may name.
bool is_desktop_action(std::string_view name, bool with_target);

}  // namespace fenra::hub
