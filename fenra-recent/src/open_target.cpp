/*
 * Chooses the installed app that opens a path, or gives a sentence saying why none can. The checks
 * on the text come first, then a single probe of the file system whose status serves all later
 * decisions, and last the search through the apps. The result points into the caller's `apps`, so
 * it lasts only as long as that array.
 */
#include <base/path_probe/path_probe.h>
#include <base/text/utf8.h>
#include <fenra/recent/documents.h>
#include <fenra/recent/open_target.h>

namespace fenra::recent {

std::expected<const AppFiles*, std::string> app_to_open(std::span<const AppFiles> apps,
                                                        std::string_view path) {
    if (path.empty()) {
        return std::unexpected("No file was named.");
    }
    // Checked before anything reaches the system, which would cut the path at a NUL.
    if (path.find('\0') != std::string_view::npos) {
        return std::unexpected("That path is not valid.");
    }
    if (!text::is_valid_utf8(path)) {
        return std::unexpected("That file name is not valid UTF-8.");
    }
    if (!path.starts_with('/')) {
        return std::unexpected("That path is not a full path.");
    }
    const path_probe::Status known = path_probe::status_of(path);
    if (known.reach == path_probe::Reach::not_answering) {
        return std::unexpected(std::string(kNotAnswering));
    }
    if (known.reach == path_probe::Reach::absent) {
        return std::unexpected("That document has moved or been deleted");
    }
    const bool folder = S_ISDIR(known.status.st_mode);
    if (!folder && !S_ISREG(known.status.st_mode)) {
        return std::unexpected("That is not an ordinary file.");
    }
    for (const AppFiles& app : apps) {
        // The first match wins, so the order of `apps` decides between two that fit. An app that
        // opens folders is passed over for a file, and the other way round.
        if (app.opens_folders == folder && matches_document(app, path)) {
            return &app;
        }
    }
    return std::unexpected(folder ? "No installed app opens this folder."
                                  : "No installed app opens this file.");
}

}  // namespace fenra::recent
