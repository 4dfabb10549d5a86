/*
 * Lists the document templates and makes a new document from one of them. Both operations build
 * the listing afresh from app_files() and the user's template folder, so an id is resolved against
 * what is there at that call. Creating looks for the app's program first, then copies the template
 * into the documents folder, and last starts the app on the copy.
 */
#include <base/expected/try.h>
#include <base/text/utf8.h>
#include <fenra/templates/copy.h>
#include <fenra/templates/listing.h>
#include <hub/catalogue.h>
#include <hub/launch.h>
#include <hub/template_commands.h>

namespace fenra::hub {

namespace fs = std::filesystem;

std::expected<nlohmann::ordered_json, std::string> list_templates(
    const templates::UserFolders& folders) {
    const auto listed = FENRA_TRY(templates::list_templates(app_files(), folders.templates));
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    for (const templates::Template& entry : listed) {
        // A path may hold bytes that are not UTF-8, and nlohmann's dump() throws on those by
        // default, so the row carries a repaired copy. Creating goes by id and copies from the
        // path as listed, not from this text.
        rows.push_back({{"id", entry.id},
                        {"name", entry.name},
                        {"app", entry.app},
                        {"path", text::replace_ill_formed_bytes(entry.path)}});
    }
    return rows;
}

std::expected<std::string, std::string> new_from_template(const templates::UserFolders& folders,
                                                          std::string_view id,
                                                          std::span<const fs::path> places) {
    const auto listed = FENRA_TRY(templates::list_templates(app_files(), folders.templates));
    // Points into `listed`, which must stay alive and unchanged until the copy is made.
    const templates::Template* chosen = templates::find_template(listed, id);
    if (chosen == nullptr) {
        return std::unexpected(std::string(templates::kNoSuchTemplate));
    }
    // app_files() mirrors the catalogue, so every slug it lists has a row.
    const CatalogueApp& app = *catalogue_app(chosen->app);
    // Asked before a file is made that nothing would open.
    if (!executable(app.executable, places)) {
        return std::unexpected(not_installed_text(app));
    }
    const std::string made =
        FENRA_TRY(templates::copy_template(chosen->path, chosen->name, folders.documents));
    FENRA_TRY(spawn_app(app, made, places));
    return text::replace_ill_formed_bytes(made);
}

Result commands::templates(Call& /*unused*/) {
    return answer(hub::list_templates(templates::user_folders()));
}

Result commands::new_from_template(Call& call) {
    return answer(call.args.string("id"), [](const std::string& id) {
        return hub::new_from_template(templates::user_folders(), id, search_places());
    });
}

}  // namespace fenra::hub
