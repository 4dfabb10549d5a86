#include <fenra/recent/open_target.h>
#include <hub/catalogue.h>
#include <hub/launch.h>
#include <hub/open_document_command.h>

namespace fenra::hub {

std::expected<void, std::string> open_document(std::string_view path,
                                               std::span<const std::filesystem::path> places) {
    const auto app = recent::app_to_open(app_files(), path);
    if (!app) {
        return std::unexpected(app.error());
    }
    // app_files() mirrors the catalogue, so every slug it answers has a row.
    return spawn_app(*app_spec((*app)->slug), path, places);
}

Result open_document(Call& call) {
    auto path = call.args.string("path");
    if (!path) {
        return std::unexpected(path.error());
    }
    if (auto opened = open_document(*path, search_places()); !opened) {
        return std::unexpected(opened.error());
    }
    return nullptr;
}

}  // namespace fenra::hub
