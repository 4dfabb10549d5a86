/*
 * Turns the Templates folder into a sorted list of the files the suite can open. Each name passes
 * the cheap checks first, hidden or not and then type, before the probe asks what the file is.
 * Survivors are gathered with a collation key, sorted, and stripped of the key on return. A probe
 * that gets no answer, for the folder or for a single file in it, fails the whole listing rather
 * than giving a partial one.
 */
#include <base/path_probe/path_probe.h>
#include <dirent.h>
#include <fenra/recent/documents.h>
#include <fenra/recent/key.h>
#include <fenra/templates/listing.h>
#include <glib.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <tuple>

namespace fenra::templates {

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

// The app that opens a file named so, among those whose documents are files.
const recent::AppFiles* app_of(std::span<const recent::AppFiles> apps, std::string_view path) {
    // The first matching app in the caller's order wins.
    const auto found = std::ranges::find_if(apps, [&](const recent::AppFiles& app) {
        return !app.opens_folders && recent::matches_document(app, path);
    });
    return found == apps.end() ? nullptr : &*found;
}

// Holds the key beside its template, so that it is computed once per file and not in each
// comparison.
struct Listed {
    std::string order;  // the name's collation key
    Template entry;
};

}  // namespace

std::expected<std::vector<Template>, std::string> list_templates(
    std::span<const recent::AppFiles> apps, const std::optional<std::string>& folder) {
    std::vector<Template> templates;
    if (!folder) {
        return templates;
    }
    // Asked first through the probe, so that a share that stopped answering costs a bounded
    // wait rather than a thread held in opendir().
    const path_probe::Status known = path_probe::status_of(*folder);
    if (known.reach == path_probe::Reach::not_answering) {
        return std::unexpected(std::string(kTemplatesNotAnswering));
    }
    if (known.reach == path_probe::Reach::absent || !S_ISDIR(known.status.st_mode)) {
        return templates;
    }
    // The owner closes the directory on the early return inside the loop too.
    const DirPtr dir(opendir(folder->c_str()));
    if (!dir) {
        return templates;
    }
    std::vector<Listed> listed;
    while (const dirent* item = readdir(dir.get())) {
        const std::string_view file = item->d_name;
        if (file.starts_with('.')) {
            continue;
        }
        std::string path = *folder;
        // The id is made from this path, so a doubled separator would give the same file another
        // id.
        if (!path.ends_with('/')) {
            path += '/';
        }
        path += file;
        const recent::AppFiles* app = app_of(apps, path);
        if (app == nullptr) {
            continue;
        }
        const path_probe::Status status = path_probe::status_of(path);
        if (status.reach == path_probe::Reach::not_answering) {
            return std::unexpected(std::string(kTemplatesNotAnswering));
        }
        if (status.reach != path_probe::Reach::present || !S_ISREG(status.status.st_mode)) {
            continue;
        }
        // The name comes first because the path is moved away below; braced initialisers run in
        // order, so the id is computed before that move.
        std::string name = recent::document_name(path);
        g_autofree char* order = g_utf8_collate_key(name.c_str(), -1);
        listed.push_back(Listed{
            .order = order,
            .entry = Template{.id = recent::recent_key(app->slug, path),
                              .name = std::move(name),
                              .app = std::string(app->slug),
                              .path = std::move(path)},
        });
    }
    // The path settles equal keys, so the result does not depend on the order in which readdir
    // gives the entries.
    std::ranges::sort(listed, [](const Listed& a, const Listed& b) {
        return std::tie(a.order, a.entry.path) < std::tie(b.order, b.entry.path);
    });
    templates.reserve(listed.size());
    for (Listed& item : listed) {
        templates.push_back(std::move(item.entry));
    }
    return templates;
}

// The pointer leads into the caller's storage and is good only as long as that is neither freed
// nor reallocated.
const Template* find_template(std::span<const Template> templates, std::string_view id) {
    const auto found = std::ranges::find(templates, id, &Template::id);
    return found == templates.end() ? nullptr : &*found;
}

}  // namespace fenra::templates
