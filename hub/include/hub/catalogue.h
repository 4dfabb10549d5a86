#pragma once

#include <base/os/environment.h>
#include <fenra/recent/apps.h>
#include <hub/command_table.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fenra::hub {

// One of the suite's desktop apps as the program knows it: the one place that describes
// them. The strings and lists are static data.
struct CatalogueApp {
    std::string_view slug;         // the short identifier the page and the recent logs use
    std::string_view name;         // display name
    std::string_view description;  // what the app is for
    std::string_view executable;   // the file name searched for
    std::string_view log;          // its recent-files log under recent/, or empty: none
    std::span<const std::string_view> extensions;  // file types it opens, lower case, no dot
    bool opens_folders = false;  // its documents are folders named with one of those types
};

// The suite's apps in the order the page shows them.
std::span<const CatalogueApp> catalogue();

// The catalogue as the recent-documents code takes it: slug, log and file types of each app,
// in catalogue order (which is also the order the logs are read in).
std::span<const recent::AppFiles> app_files();

// The catalogue row with exactly this slug (byte for byte, case-sensitive), or null.
const CatalogueApp* catalogue_app(std::string_view slug);

// The directories searched for an app's program, in order: the home directory's
// .local/bin (HOME, or USERPROFILE when HOME is not set; left out when neither is set or
// the one used is empty), then /usr/local/bin and /usr/bin.
std::vector<std::filesystem::path> search_places(const os::EnvLookup& env = os::process_env);

// The first `places` entry holding a regular file named `name` (symbolic links followed),
// or nothing. Execute permission is not looked at: a file that cannot be run still counts
// as installed, and starting it then says why it failed. Anything that cannot be examined
// is passed over.
std::optional<std::filesystem::path> executable(std::string_view name,
                                                std::span<const std::filesystem::path> places);
// The same over search_places(), read from the environment at each call.
std::optional<std::filesystem::path> executable(std::string_view name);

// A row of the installed_apps answer.
struct InstalledApp {
    std::string slug;
    std::string name;
    std::string description;
    bool installed = false;
};

// Members in the order the page is promised: slug, name, description, installed.
nlohmann::ordered_json to_json(const InstalledApp& app);

// The catalogue rows whose program is found in `places`, in catalogue order.
std::vector<InstalledApp> installed_apps(std::span<const std::filesystem::path> places);

}  // namespace fenra::hub

namespace fenra::hub::commands {

// Command installed_apps: the installed apps as an array of rows. Never fails.
Result installed_apps(Call& call);

}  // namespace fenra::hub::commands
