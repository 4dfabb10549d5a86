/*
 * Starts the catalogue's apps as detached processes, with or without a document. The launch
 * command resolves a slug through launch_app, and both that and the shorter spawn_app end in the
 * longer spawn_app, which finds the executable, checks the argument and spawns. Each failure comes
 * back as a sentence for the caller to show.
 */
#include <base/os/os_error.h>
#include <base/process/process.h>
#include <hub/context.h>
#include <hub/launch.h>

#include <vector>

namespace fenra::hub {

std::string not_installed_text(const CatalogueApp& app) {
    return std::string(app.name) + " is not installed. Install it from " +
           deployment().account_host + " to open it from here.";
}

std::expected<void, std::string> spawn_app(const CatalogueApp& app,
                                           std::optional<std::string_view> argument,
                                           std::span<const std::filesystem::path> places) {
    const std::string name(app.name);
    // The executable is looked up again on each launch, so an app installed or removed while the
    // hub is open is noticed here.
    const auto program = executable(app.executable, places);
    if (!program) {
        return std::unexpected(not_installed_text(app));
    }
    // Documents are handed over by their full path only: anything else would be taken in the
    // app's working folder, and an argument starting with "-" as an option.
    std::vector<std::string> arguments;
    if (argument) {
        // An empty argument fails this test too, while an absent one skips it and starts the app
        // with no arguments.
        if (!argument->starts_with('/')) {
            return std::unexpected("That path is not a full path.");
        }
        arguments.emplace_back(*argument);
    }
    if (auto started = process::spawn_detached(*program, arguments); !started) {
        return std::unexpected("Could not open " + name + ": " +
                               os::os_error_text(started.error()));
    }
    return {};
}

std::expected<void, std::string> spawn_app(const CatalogueApp& app,
                                           std::optional<std::string_view> argument) {
    return spawn_app(app, argument, search_places());
}

std::expected<void, std::string> launch_app(std::string_view slug,
                                            std::span<const std::filesystem::path> places) {
    const CatalogueApp* app = catalogue_app(slug);
    // An unknown slug has no catalogue row, so this must come before the row is dereferenced
    // below.
    if (app == nullptr) {
        return std::unexpected("FenraOffice does not recognise that application");
    }
    return spawn_app(*app, std::nullopt, places);
}

Result commands::launch_app(Call& call) {
    return answer(call.args.string("slug"),
                  [](const std::string& slug) { return hub::launch_app(slug, search_places()); });
}

}  // namespace fenra::hub
