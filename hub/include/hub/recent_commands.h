#pragma once

#include <fenra/recent/desktop.h>
#include <fenra/recent/documents.h>
#include <hub/command_table.h>

#include <expected>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The page's recent documents: the rows it lists, reopening one and forgetting one. The
// logs are read through fenra-recent's one shared cache (under the state root of the
// process environment), merged with `desktop`, the entries of the desktop's recent list
// (DesktopRecent); the functions touch the documents' paths, so they run on the blocking
// pool like the commands that call them. Apps count as installed when their program is found
// in `places`; each app's program is looked up at most once per call.
namespace fenra::hub {

// The catalogue as the recent-documents code asks it: its apps' files (app_files), and an
// app is installed when its program is found in `places`. The returned function refers to
// `places`, which must outlive it.
recent::AppCatalogue recent_catalogue(std::span<const std::filesystem::path> places);

// The rows listed now, log rows and desktop rows, newest first, at most 30: what every
// command that names a row by its id looks it up in.
std::vector<recent::Candidate> listed_rows(std::span<const std::filesystem::path> places,
                                           std::span<const recent::DesktopEntry> desktop = {});

// The row `id` among the rows listed now, or the stale-id message: the one lookup of the
// commands that take a row id (recent_path, show_in_folder, launch_recent, forget_recent,
// recent_thumbnail).
std::expected<recent::Candidate, std::string> recent_row(
    std::string_view id, std::span<const std::filesystem::path> places,
    std::span<const recent::DesktopEntry> desktop = {});

// The rows as the page receives them: an array of {id, title, name, app, openedMs}, with
// "source": "desktop" on the rows only the desktop's list names, newest first, at most 30.
nlohmann::ordered_json recent_documents(std::span<const std::filesystem::path> places,
                                        std::span<const recent::DesktopEntry> desktop = {});

// Starts the app of row `id`, found among `candidates`, with the document's path as its one
// argument, after checking the document again; answers the row it started. Fails with the
// sentence to show.
std::expected<recent::Candidate, std::string> launch_recent(
    std::span<const recent::Candidate> candidates, std::string_view id,
    std::span<const std::filesystem::path> places);
// The same among the rows listed now.
std::expected<recent::Candidate, std::string> launch_recent(
    std::string_view id, std::span<const std::filesystem::path> places,
    std::span<const recent::DesktopEntry> desktop = {});

// Hides row `id`, found among the rows listed now: a log row by appending a forget line; a
// row only the desktop lists needs none. Answers the row; the caller removes the desktop's
// entries for its file.
std::expected<recent::Candidate, std::string> forget_recent(
    std::string_view id, std::span<const std::filesystem::path> places,
    std::span<const recent::DesktopEntry> desktop = {});

// The path of row `id`, found among the rows listed now, as text (bytes that are not UTF-8
// read as U+FFFD), for the page to copy.
std::expected<std::string, std::string> recent_path(
    std::string_view id, std::span<const std::filesystem::path> places,
    std::span<const recent::DesktopEntry> desktop = {});

// The desktop's entries as the commands of `app` see them now (none without its DesktopRecent).
std::vector<recent::DesktopEntry> desktop_entries(const webview::Application& app);

}  // namespace fenra::hub

namespace fenra::hub::commands {

// Command recent_documents: the rows. Never fails.
Result recent_documents(Call& call);
// Command launch_recent {id}: null, or why the document could not be opened. An opened
// document is added to the desktop's recent list.
Result launch_recent(Call& call);
// Command recent_path {id}: the document's path, or the stale-id message.
Result recent_path(Call& call);
// Command forget_recent {id}: null, or why it could not be forgotten. The desktop's recent
// list forgets the file too.
Result forget_recent(Call& call);

}  // namespace fenra::hub::commands
