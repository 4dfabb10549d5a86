/*
 * Opens a document in the app that recent::app_to_open picks for its path, then adds it to the
 * desktop's recent list if the caller asked for that. FENRA_TRY returns early with the failure
 * text of whichever step fails.
 */
#include <base/expected/try.h>
#include <fenra/recent/open_target.h>
#include <hub/catalogue.h>
#include <hub/launch.h>
#include <hub/open_document_command.h>

namespace fenra::hub {

std::expected<void, std::string> open_document(std::string_view path,
                                               std::span<const std::filesystem::path> places,
                                               DesktopList list) {
    const auto* app = FENRA_TRY(recent::app_to_open(app_files(), path));
    // app_files() mirrors the catalogue, so every slug it answers has a row.
    const CatalogueApp& catalogued = *catalogue_app(app->slug);
    FENRA_TRY(spawn_app(catalogued, path, places));
    // Reached only once the app has been started, so a failed launch adds nothing to the list.
    if (list == DesktopList::added_to) {
        DesktopRecent::opened(catalogued, path);
    }
    return {};
}

Result commands::open_document(Call& call) {
    return answer(call.args.string("path"), [](const std::string& path) {
        return hub::open_document(path, search_places(), DesktopList::added_to);
    });
}

}  // namespace fenra::hub
