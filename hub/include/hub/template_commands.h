#pragma once

#include <fenra/templates/folders.h>
#include <hub/command_table.h>

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace fenra::hub {

// The templates in the person's Templates folder (templates::list_templates over the
// catalogue's file types), as the page's rows: [{id, name, app, path}], the path as text
// (bytes that are not UTF-8 each replaced by U+FFFD).
std::expected<nlohmann::ordered_json, std::string> list_templates(
    const templates::UserFolders& folders);

// Copies the template with this id into the Documents folder under a fresh name
// (templates::copy_template) and opens the copy in its app, started as open_document starts
// one; the app's program is looked for in `places` before anything is copied, so a template
// whose app is not installed makes no file. Answers the new file's path as text.
std::expected<std::string, std::string> new_from_template(
    const templates::UserFolders& folders, std::string_view id,
    std::span<const std::filesystem::path> places);

}  // namespace fenra::hub

namespace fenra::hub::commands {

// Command templates: the rows of list_templates, or why the folder could not be read.
Result templates(Call& call);

// Command new_from_template {id}: the new file's path, or why none was made or opened.
Result new_from_template(Call& call);

}  // namespace fenra::hub::commands
