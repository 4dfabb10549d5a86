#pragma once

#include <fenra/recent/desktop.h>
#include <hub/command_table.h>

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace fenra::hub {

// How long the session's file manager gets to take a request (it may first have to start).
inline constexpr int kFileManagerTimeoutMs = 5000;

// Shows the document of recent row `id` (among the rows listed now, `desktop`'s entries
// among them, apps looked for in `places`) in the desktop's file manager: the session bus's
// org.freedesktop.FileManager1 ShowItems with the document's file:// URI, which selects it in its
// folder; when there is no session bus, no such service, or it fails or does not answer in time,
// the document's folder is opened with the desktop's opener (xdg-open, found on PATH). Fails with
// the sentence to show. Blocks for up to kFileManagerTimeoutMs: not for the GUI thread.
std::expected<void, std::string> show_in_folder(std::string_view id,
                                                std::span<const std::filesystem::path> places,
                                                std::span<const recent::DesktopEntry> desktop = {});

}  // namespace fenra::hub

namespace fenra::hub::commands {

// Command show_in_folder {id}: null, or why the document could not be shown.
Result show_in_folder(Call& call);

}  // namespace fenra::hub::commands
