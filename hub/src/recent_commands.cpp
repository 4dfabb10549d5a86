#include <base/expected/try.h>
#include <base/text/utf8.h>
#include <fenra/recent/documents_json.h>
#include <hub/catalogue.h>
#include <hub/launch.h>
#include <hub/recent_commands.h>

#include <vector>

namespace fenra::hub {

namespace fs = std::filesystem;

recent::AppCatalogue recent_catalogue(std::span<const fs::path> places) {
    return recent::AppCatalogue{
        .apps = app_files(),
        .installed =
            [places](std::string_view slug) {
                const AppSpec* app = app_spec(slug);
                return app != nullptr && executable(app->executable, places).has_value();
            },
    };
}

nlohmann::ordered_json recent_documents(std::span<const fs::path> places) {
    const auto candidates = recent::recent_candidates(recent_catalogue(places));
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    for (const recent::RecentDocument& row : recent::recent_documents(candidates)) {
        rows.push_back(row);
    }
    return rows;
}

std::expected<void, std::string> launch_recent(std::span<const recent::Candidate> candidates,
                                               std::string_view id,
                                               std::span<const fs::path> places) {
    const recent::Candidate target =
        FENRA_TRY(recent::launch_target(candidates, id, recent_catalogue(places)));
    // launch_target only answers candidates whose app the catalogue knows.
    return spawn_app(*app_spec(target.app), target.path, places);
}

std::expected<void, std::string> launch_recent(std::string_view id,
                                               std::span<const fs::path> places) {
    const auto candidates = recent::recent_candidates(recent_catalogue(places));
    return launch_recent(candidates, id, places);
}

std::expected<void, std::string> forget_recent(std::string_view id,
                                               std::span<const fs::path> places) {
    const auto candidates = recent::recent_candidates(recent_catalogue(places));
    return recent::forget_recent(candidates, id);
}

std::optional<std::string> recent_row_path(std::string_view id, std::span<const fs::path> places) {
    const auto candidates = recent::recent_candidates(recent_catalogue(places));
    auto entry = recent::recent_entry(candidates, id);
    if (!entry) {
        return std::nullopt;
    }
    return std::move(entry->path);
}

std::expected<std::string, std::string> recent_path(std::string_view id,
                                                    std::span<const fs::path> places) {
    const auto path = recent_row_path(id, places);
    if (!path) {
        return std::unexpected(std::string(recent::kNoLongerAvailable));
    }
    return text::replace_ill_formed_bytes(*path);
}

Result commands::recent_documents(Call& /*unused*/) {
    return hub::recent_documents(search_places());
}

Result commands::launch_recent(Call& call) {
    return answer(call.args.string("id"),
                  [](const std::string& id) { return hub::launch_recent(id, search_places()); });
}

Result commands::forget_recent(Call& call) {
    return answer(call.args.string("id"),
                  [](const std::string& id) { return hub::forget_recent(id, search_places()); });
}

Result commands::recent_path(Call& call) {
    return answer(call.args.string("id"),
                  [](const std::string& id) { return hub::recent_path(id, search_places()); });
}

}  // namespace fenra::hub
