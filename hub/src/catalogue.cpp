/*
 * Keeps the fixed table of the suite's apps and finds out which of their programs are on this
 * machine. The table and the file list derived from it are compile-time constants, so spans and
 * pointers handed out stay valid for the whole process. Installation is never cached:
 * `search_places` builds the folder list from the environment, `executable` probes it, and
 * `installed_apps` does so for each table entry.
 */
#include <hub/catalogue.h>

#include <algorithm>
#include <array>
#include <cstdlib>

namespace fenra::hub {

namespace {

constexpr std::string_view kLumoTypes[] = {"fnlu", "docx"};
constexpr std::string_view kKaddoTypes[] = {"fnka", "xlsx"};
constexpr std::string_view kRivoTypes[] = {"frsl", "fnri"};
constexpr std::string_view kZanduTypes[] = {"db", "fnza", "gpkg", "sqlite", "sqlite3"};
constexpr std::string_view kOppiTypes[] = {"fnop"};
constexpr std::string_view kYeltTypes[] = {"md", "markdown"};
constexpr std::string_view kGavroTypes[] = {"pdf"};

// hollo keeps no log and opens no documents.
constexpr std::array kCatalogue = {
    CatalogueApp{"lumo", "FenraLumo", "Documents", "fenralumo", "lumo.jsonl", kLumoTypes},
    CatalogueApp{"kaddo", "FenraKaddo", "Spreadsheets", "fenrakaddo", "kaddo.jsonl", kKaddoTypes},
    CatalogueApp{"rivo", "FenraRivo", "Presentations", "fenrarivo", "rivo.jsonl", kRivoTypes},
    CatalogueApp{"zandu", "FenraZandu", "Databases", "fenrazandu", "zandu.jsonl", kZanduTypes},
    CatalogueApp{"oppi", "FenraOppi", "References", "fenraoppi", "oppi.jsonl", kOppiTypes, true},
    CatalogueApp{"yelt", "FenraYelt", "Markdown", "fenrayelt", "yelt.jsonl", kYeltTypes},
    CatalogueApp{"hollo", "FenraHollo", "Projects", "fenrahollo", "", {}},
    CatalogueApp{"gavro", "FenraGavro", "PDF files", "fenragavro", "gavro.jsonl", kGavroTypes},
};

// Derived from the catalogue at compile time, index for index, so a new app needs an entry in that
// table only. An app without a log keeps its place here with an empty log name.
constexpr auto kAppFiles = [] {
    std::array<recent::AppFiles, kCatalogue.size()> files{};
    for (std::size_t i = 0; i < kCatalogue.size(); ++i) {
        files[i] = {kCatalogue[i].slug, kCatalogue[i].log, kCatalogue[i].extensions,
                    kCatalogue[i].opens_folders};
    }
    return files;
}();

// Seven of the eight entries name a log today. An added entry that takes the count past the limit
// stops the build instead of leaving a log unread.
static_assert(std::ranges::count_if(kCatalogue,
                                    [](const CatalogueApp& app) { return !app.log.empty(); }) <=
                  static_cast<std::ptrdiff_t>(recent::kMaxLogs),
              "the recent-documents code reads at most kMaxLogs logs");

// An empty value would make the search relative to whatever directory the hub runs in,
// so it counts as unset.
std::optional<std::string> non_empty_variable(const os::EnvLookup& env, std::string_view name) {
    std::optional<std::string> value = env(name);
    if (value && value->empty()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::span<const CatalogueApp> catalogue() {
    return kCatalogue;
}

std::span<const recent::AppFiles> app_files() {
    return kAppFiles;
}

// The slug must match exactly, case included; an unknown one gives null, which callers have to
// check for.
const CatalogueApp* catalogue_app(std::string_view slug) {
    const auto* it = std::ranges::find(kCatalogue, slug, &CatalogueApp::slug);
    return it == kCatalogue.end() ? nullptr : &*it;
}

// Order decides which copy wins: with HOME=/home/u the list is /home/u/.local/bin, /usr/local/bin,
// /usr/bin, so a person's own install hides a system one. When neither variable has a value, only
// the two system folders remain. PATH is not consulted.
std::vector<std::filesystem::path> search_places(const os::EnvLookup& env) {
    std::vector<std::filesystem::path> places;
    std::optional<std::string> home = non_empty_variable(env, "HOME");
    if (!home) {
        home = non_empty_variable(env, "USERPROFILE");
    }
    if (home) {
        places.push_back(std::filesystem::path(*home) / ".local" / "bin");
    }
    places.emplace_back("/usr/local/bin");
    places.emplace_back("/usr/bin");
    return places;
}

// `name` should be a bare file name, since joining an absolute path would discard the folder. The
// first match is returned.
std::optional<std::filesystem::path> executable(std::string_view name,
                                                std::span<const std::filesystem::path> places) {
    for (const std::filesystem::path& place : places) {
        std::filesystem::path candidate = place / name;
        std::error_code error;
        // The overload with an error code keeps a missing or unreadable folder from throwing; it
        // counts as no match and the search goes on. Symbolic links are followed.
        if (std::filesystem::is_regular_file(candidate, error)) {
            return candidate;
        }
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> executable(std::string_view name) {
    return executable(name, search_places());
}

nlohmann::ordered_json to_json(const InstalledApp& app) {
    return {{"slug", app.slug},
            {"name", app.name},
            {"description", app.description},
            {"installed", app.installed}};
}

// Rows keep the catalogue's order, and an app that is not found is left out altogether.
std::vector<InstalledApp> installed_apps(std::span<const std::filesystem::path> places) {
    std::vector<InstalledApp> apps;
    for (const CatalogueApp& app : kCatalogue) {
        if (!executable(app.executable, places)) {
            continue;
        }
        // Asked once more rather than assumed: a program removed in between is reported
        // as not installed instead of promising something that is gone.
        apps.push_back({std::string(app.slug), std::string(app.name), std::string(app.description),
                        executable(app.executable, places).has_value()});
    }
    return apps;
}

Result commands::installed_apps(Call& /*unused*/) {
    // Starting from an explicit array gives the page [] when no app is found; a
    // default-constructed value would be null.
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    // The `hub::` is needed: inside this function the plain name finds the command itself.
    for (const InstalledApp& app : hub::installed_apps(search_places())) {
        rows.push_back(to_json(app));
    }
    return rows;
}

}  // namespace fenra::hub
