#pragma once

#include <base/webview/application.h>
#include <base/webview/window.h>
#include <hub/desktop_recent.h>

#include <cstddef>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Files dropped on the window from a file manager open in their apps. The web view would
// hand such a drop to the page, which learns no paths from it, so drags that carry a
// text/uri-list from outside the program are taken before the engine sees them. A drop of
// more than ten files opens them only once the person answers "Open All"; cancelled, the page
// hears that nothing opened, with no sentence.
//
// The page hears of them through three events (sent only when it listens):
//   file-drag-enter  null                      files are dragged over the window
//   file-drag-leave  null                      they left it, or were dropped
//   file-drop        {opened, message}         a drop was handled: how many files opened,
//                                              and the one sentence to show or null
namespace fenra::hub {

inline constexpr std::string_view kFileDragEnter = "file-drag-enter";
inline constexpr std::string_view kFileDragLeave = "file-drag-leave";
inline constexpr std::string_view kFileDrop = "file-drop";

// What opening a drop did.
struct DropOutcome {
    std::size_t opened = 0;
    // Null when everything opened; the reason when one item did not; a count when more did not.
    std::optional<std::string> message;

    friend bool operator==(const DropOutcome&, const DropOutcome&) = default;
};

// The file-drop event's payload: {"opened": n, "message": text or null}.
nlohmann::ordered_json to_json(const DropOutcome& outcome);

// Opens each local file a dropped text/uri-list names as open_document does (apps looked
// for in `places`, each opened file added to the desktop's recent list as `list` says);
// entries that name no local file open nothing and count as not opened.
DropOutcome open_dropped(std::string_view uri_list, std::span<const std::filesystem::path> places,
                         DesktopList list = DesktopList::left_alone);

// Takes file drops on the window's web view (see above). Call once per window, on the GUI
// thread; the handlers go with the web view. A drop's files are opened on `app`'s blocking
// pool, and the file-drop event follows from there.
void open_dropped_files(webview::Application& app, webview::Window& window);

}  // namespace fenra::hub
