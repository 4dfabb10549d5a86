#pragma once

#include <fenra/recent/documents.h>
#include <hub/command_table.h>

#include <expected>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The page's recent documents: the rows it lists, reopening one and forgetting one. The
// logs are read through fenra-recent's one shared cache (under the state root of the
// process environment), so every function here belongs to the GUI thread like the commands
// that call it. Apps count as installed when their program is found in `places`; each app's
// program is looked up at most once per call.
namespace fenra::hub {

// The catalogue as the recent-documents code asks it: its apps' files (app_files), and an
// app is installed when its program is found in `places`. The returned function refers to
// `places`, which must outlive it.
recent::AppCatalogue recent_catalogue(std::span<const std::filesystem::path> places);

// The rows as the page receives them: an array of {id, title, name, app, openedMs},
// newest first, at most 30.
nlohmann::ordered_json recent_documents(std::span<const std::filesystem::path> places);

// Starts the app of row `id`, found among `candidates`, with the document's path as its one
// argument, after checking the document again. Fails with the sentence to show.
std::expected<void, std::string> launch_recent(std::span<const recent::Candidate> candidates,
                                               std::string_view id,
                                               std::span<const std::filesystem::path> places);
// The same among the rows listed now.
std::expected<void, std::string> launch_recent(std::string_view id,
                                               std::span<const std::filesystem::path> places);

// Hides row `id`, found among the rows listed now, by appending a forget line.
std::expected<void, std::string> forget_recent(std::string_view id,
                                               std::span<const std::filesystem::path> places);

// The path of row `id` among the rows listed now, its bytes as they are; nothing when no
// listed row has that id. The one lookup of a row's document for the commands that take one.
std::optional<std::string> recent_row_path(std::string_view id,
                                           std::span<const std::filesystem::path> places);

// The path of row `id`, found among the rows listed now, as text (bytes that are not UTF-8
// read as U+FFFD), for the page to copy.
std::expected<std::string, std::string> recent_path(std::string_view id,
                                                    std::span<const std::filesystem::path> places);

}  // namespace fenra::hub

namespace fenra::hub::commands {

// Command recent_documents: the rows. Never fails.
Result recent_documents(Call& call);
// Command launch_recent {id}: null, or why the document could not be opened.
Result launch_recent(Call& call);
// Command recent_path {id}: the document's path, or the stale-id message.
Result recent_path(Call& call);
// Command forget_recent {id}: null, or why it could not be forgotten.
Result forget_recent(Call& call);

}  // namespace fenra::hub::commands
