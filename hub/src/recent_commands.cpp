/*
 * Lists, opens, forgets and names the hub's recent documents. The functions that take places and
 * desktop entries build their rows through listed_rows, and a row is addressed by its id in a list
 * built afresh for that call. The commands at the end supply the search places and the desktop's
 * entries, and tell DesktopRecent about a launch or a removal once it has succeeded.
 */
#include <base/expected/try.h>
#include <base/text/utf8.h>
#include <fenra/recent/documents_json.h>
#include <hub/catalogue.h>
#include <hub/desktop_recent.h>
#include <hub/launch.h>
#include <hub/recent_commands.h>

#include <vector>

namespace fenra::hub {

namespace fs = std::filesystem;

// The installed check keeps places as a span, not a copy, so the paths must outlive the returned
// catalogue. A slug without a catalogue row counts as not installed.
recent::AppCatalogue recent_catalogue(std::span<const fs::path> places) {
    return recent::AppCatalogue{
        .apps = app_files(),
        .installed =
            [places](std::string_view slug) {
                const CatalogueApp* app = catalogue_app(slug);
                return app != nullptr && executable(app->executable, places).has_value();
            },
    };
}

std::vector<recent::Candidate> listed_rows(std::span<const fs::path> places,
                                           std::span<const recent::DesktopEntry> desktop) {
    return recent::listed_candidates(recent_catalogue(places), desktop);
}

// The page may hold an id from an older list. If its row has gone since, the caller gets
// kNoLongerAvailable rather than some other row.
std::expected<recent::Candidate, std::string> recent_row(
    std::string_view id, std::span<const fs::path> places,
    std::span<const recent::DesktopEntry> desktop) {
    auto entry = recent::recent_entry(listed_rows(places, desktop), id);
    if (!entry) {
        return std::unexpected(std::string(recent::kNoLongerAvailable));
    }
    return std::move(*entry);
}

nlohmann::ordered_json recent_documents(std::span<const fs::path> places,
                                        std::span<const recent::DesktopEntry> desktop) {
    const auto candidates = listed_rows(places, desktop);
    // Starting from an explicit array makes an empty list come out as [] and not as null.
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    for (const recent::RecentDocument& row : recent::recent_documents(candidates)) {
        rows.push_back(row);
    }
    return rows;
}

// Works on candidates the caller already has; the overload below builds them first. The launched
// row is returned so that the caller can record its path and app.
std::expected<recent::Candidate, std::string> launch_recent(
    std::span<const recent::Candidate> candidates, std::string_view id,
    std::span<const fs::path> places) {
    recent::Candidate target =
        FENRA_TRY(recent::launch_target(candidates, id, recent_catalogue(places)));
    // launch_target only answers candidates whose app the catalogue knows.
    FENRA_TRY(spawn_app(*catalogue_app(target.app), target.path, places));
    return target;
}

std::expected<recent::Candidate, std::string> launch_recent(
    std::string_view id, std::span<const fs::path> places,
    std::span<const recent::DesktopEntry> desktop) {
    return launch_recent(listed_rows(places, desktop), id, places);
}

std::expected<recent::Candidate, std::string> forget_recent(
    std::string_view id, std::span<const fs::path> places,
    std::span<const recent::DesktopEntry> desktop) {
    recent::Candidate row = FENRA_TRY(recent_row(id, places, desktop));
    // Rows that came from the desktop's list are not passed to recent::forget; the command takes
    // them out through DesktopRecent instead. The row is returned because the command knows only
    // the id and needs the path for that.
    if (!row.from_desktop) {
        FENRA_TRY(recent::forget(row.path));
    }
    return row;
}

std::expected<std::string, std::string> recent_path(std::string_view id,
                                                    std::span<const fs::path> places,
                                                    std::span<const recent::DesktopEntry> desktop) {
    const recent::Candidate row = FENRA_TRY(recent_row(id, places, desktop));
    // A Linux path is any run of bytes, while the answer has to be valid UTF-8 text. For a name
    // that is not, the result differs from the real path and will not open the file.
    return text::replace_ill_formed_bytes(row.path);
}

// Without a managed DesktopRecent the list is simply empty, and callers carry on with the rows
// that do not come from the desktop.
std::vector<recent::DesktopEntry> desktop_entries(const webview::Application& app) {
    const auto desktop = app.state<DesktopRecent>();
    return desktop ? desktop->entries() : std::vector<recent::DesktopEntry>{};
}

Result commands::recent_documents(Call& call) {
    return hub::recent_documents(search_places(), desktop_entries(call.app));
}

Result commands::launch_recent(Call& call) {
    return answer(
        call.args.string("id"), [&](const std::string& id) -> std::expected<void, std::string> {
            const recent::Candidate row =
                FENRA_TRY(hub::launch_recent(id, search_places(), desktop_entries(call.app)));
            // Runs only after the launch succeeded. The dereference holds because launch_recent
            // has already resolved the same app through the catalogue.
            DesktopRecent::opened(*catalogue_app(row.app), row.path);
            return {};
        });
}

Result commands::forget_recent(Call& call) {
    return answer(
        call.args.string("id"), [&](const std::string& id) -> std::expected<void, std::string> {
            const recent::Candidate row =
                FENRA_TRY(hub::forget_recent(id, search_places(), desktop_entries(call.app)));
            // Done for every forgotten row, whichever list it came from, and only after
            // hub::forget_recent has succeeded.
            if (const auto desktop = call.app.state<DesktopRecent>()) {
                desktop->forget(row.path);
            }
            return {};
        });
}

Result commands::recent_path(Call& call) {
    return answer(call.args.string("id"), [&](const std::string& id) {
        return hub::recent_path(id, search_places(), desktop_entries(call.app));
    });
}

}  // namespace fenra::hub
