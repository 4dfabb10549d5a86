#pragma once

#include <hub/catalogue.h>
#include <hub/command_table.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace fenra::hub {

// The sentence for an app whose program is not found.
std::string not_installed_text(const CatalogueApp& app);

// Starts a suite app's program, found in `places`, with at most one argument (a document
// path, passed as one argument with no shell in between), and lets it go: the hub never
// waits for it and never learns how it fares. Fails with the sentence the person is shown
// when the program is not found or the system refuses to start it. Any thread.
std::expected<void, std::string> spawn_app(const CatalogueApp& app,
                                           std::optional<std::string_view> argument,
                                           std::span<const std::filesystem::path> places);
// The same over search_places().
std::expected<void, std::string> spawn_app(const CatalogueApp& app,
                                           std::optional<std::string_view> argument);

// Starts the app with this slug, without an argument.
std::expected<void, std::string> launch_app(std::string_view slug,
                                            std::span<const std::filesystem::path> places);

}  // namespace fenra::hub

namespace fenra::hub::commands {

// Command launch_app {slug}: null, or why the app could not be started.
Result launch_app(Call& call);

}  // namespace fenra::hub::commands
