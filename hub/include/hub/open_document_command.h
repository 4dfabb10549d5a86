#pragma once

#include <hub/command_table.h>
#include <hub/desktop_recent.h>

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace fenra::hub {

// Opens the file at `path` in the app of its type (recent::app_to_open over the catalogue),
// started as launch_recent starts one: the path as its one argument, never waited for. The
// app's program is looked for in `places`. Fails with the sentence to show: the path's own
// fault, no app for its type, the app not installed, or the system refusing to start it.
// An opened document is added to the desktop's recent list when `list` says so.
std::expected<void, std::string> open_document(std::string_view path,
                                               std::span<const std::filesystem::path> places,
                                               DesktopList list = DesktopList::left_alone);

}  // namespace fenra::hub

namespace fenra::hub::commands {

// Command open_document {path}: null, or why the file was not opened.
Result open_document(Call& call);

}  // namespace fenra::hub::commands
