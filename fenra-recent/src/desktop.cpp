/*
 * Joins the desktop's own list of recently used files with the rows taken from the suite's logs,
 * newest first and at most kMaxRecentRows long. listed_candidates takes the log rows first, drops
 * desktop entries too old to fit beside them, and walks the logs again to learn which of the rest
 * they name. desktop_candidates turns the unnamed ones into rows and merge_candidates interleaves
 * the two lists by time. Without a state directory the desktop list stands alone.
 */
#include <base/path_probe/path_probe.h>
#include <fenra/recent/desktop.h>
#include <fenra/recent/key.h>
#include <sys/stat.h>

#include <algorithm>
#include <unordered_set>

#include "shared_logs.h"

namespace fenra::recent {
namespace {

namespace fs = std::filesystem;

// A path's identity as row ids see it: the same for every spelling of its components.
std::string file_key(std::string_view path) {
    // The empty slug leaves the app out of the key, so "/d//a", "/d/./a" and "/d/a/" share one.
    return recent_key({}, path);
}

bool newer(const Candidate& a, const Candidate& b) {
    return a.opened_ms > b.opened_ms;
}

// The row of one desktop entry, or nothing (see desktop_candidates).
std::optional<Candidate> desktop_row(const DesktopEntry& entry, const AppCatalogue& catalogue,
                                     const std::function<bool(std::string_view)>& logged) {
    // A relative path has no fixed place to look, and a NUL would end the path early in a system
    // call.
    if (!entry.path.starts_with('/') || entry.path.contains('\0')) {
        return std::nullopt;
    }
    const AppFiles* app = app_for_type(catalogue.apps, entry.path);
    if (app == nullptr || !catalogue.installed(app->slug) || logged(entry.path)) {
        return std::nullopt;
    }
    const path_probe::Status status = path_probe::status_of(entry.path);
    const bool not_answering = status.reach == path_probe::Reach::not_answering;
    if (!not_answering) {
        // A path that does not answer stays, judged by its extension alone; one that answers must
        // exist and, for an app that opens folders, be a folder.
        if (status.reach != path_probe::Reach::present ||
            (app->opens_folders && !S_ISDIR(status.status.st_mode))) {
            return std::nullopt;
        }
    }
    return Candidate{.app = std::string(app->slug),
                     .title = {},
                     .path = entry.path,
                     .opened_ms = entry.used_ms,
                     .not_answering = not_answering,
                     .from_desktop = true};
}

// The entries that could still be rows beside `logged`: all while the rows are not full, else
// those newer than the last (a log row wins a tie), of a suite type.
std::vector<DesktopEntry> contenders(std::span<const DesktopEntry> desktop,
                                     std::span<const Candidate> logged,
                                     std::span<const AppFiles> apps) {
    const bool full = logged.size() >= kMaxRecentRows;
    std::vector<DesktopEntry> kept;
    for (const DesktopEntry& entry : desktop) {
        // back() is the oldest log row only if `logged` is newest first. With a full list ending
        // at 1000, an entry used at 1000 is dropped and one at 1001 stays.
        if ((!full || entry.used_ms > logged.back().opened_ms) &&
            app_for_type(apps, entry.path) != nullptr) {
            kept.push_back(entry);
        }
    }
    return kept;
}

}  // namespace

bool same_file(std::string_view a, std::string_view b) {
    return file_key(a) == file_key(b);
}

std::vector<Candidate> desktop_candidates(std::span<const DesktopEntry> entries,
                                          const AppCatalogue& catalogue,
                                          const std::function<bool(std::string_view)>& logged) {
    // The catalogue's answer means a search of the file system: once per app.
    std::vector<std::pair<std::string, bool>> known;
    const AppCatalogue once{
        .apps = catalogue.apps,
        .installed =
            [&](std::string_view slug) {
                const auto found =
                    std::ranges::find_if(known, [&](const auto& k) { return k.first == slug; });
                if (found != known.end()) {
                    return found->second;
                }
                return known.emplace_back(std::string(slug), catalogue.installed(slug)).second;
            },
    };
    std::vector<const DesktopEntry*> newest_first;
    newest_first.reserve(entries.size());
    for (const DesktopEntry& entry : entries) {
        newest_first.push_back(&entry);
    }
    // Stable, so entries with equal times keep the order they came in.
    std::ranges::stable_sort(newest_first, [](const DesktopEntry* a, const DesktopEntry* b) {
        return a->used_ms > b->used_ms;
    });
    std::unordered_set<std::string> seen;
    std::vector<Candidate> rows;
    for (const DesktopEntry* entry : newest_first) {
        // The newest spelling of a file decides: if desktop_row refuses it, older entries for the
        // same file are not tried.
        if (!seen.insert(file_key(entry->path)).second) {
            continue;
        }
        if (auto row = desktop_row(*entry, once, logged)) {
            rows.push_back(std::move(*row));
        }
    }
    return rows;
}

std::vector<Candidate> merge_candidates(std::span<const Candidate> logged,
                                        std::span<const Candidate> desktop) {
    std::unordered_set<std::string> ids;
    for (const Candidate& row : logged) {
        // Unlike file_key, this includes the app, so the same path under another app is not a
        // duplicate.
        ids.insert(recent_key(row.app, row.path));
    }
    std::vector<Candidate> rows;
    rows.reserve(std::min(logged.size() + desktop.size(), kMaxRecentRows));
    auto next_logged = logged.begin();
    auto next_desktop = desktop.begin();
    while (rows.size() < kMaxRecentRows &&
           (next_logged != logged.end() || next_desktop != desktop.end())) {
        // Duplicates are skipped before times are compared, so they neither take a row nor hold
        // back the entry behind them.
        if (next_desktop != desktop.end() &&
            ids.contains(recent_key(next_desktop->app, next_desktop->path))) {
            ++next_desktop;
            continue;
        }
        // Both lists must be newest first. Logged times 90, 50 and desktop times 70, 50 give 90,
        // 70, the log's 50, then the desktop's 50.
        if (next_desktop == desktop.end() ||
            (next_logged != logged.end() && !newer(*next_desktop, *next_logged))) {
            rows.push_back(*next_logged++);
        } else {
            rows.push_back(*next_desktop++);
        }
    }
    return rows;
}

std::vector<Candidate> listed_candidates(RecentLogs& logs, const fs::path& root,
                                         const AppCatalogue& catalogue,
                                         std::span<const DesktopEntry> desktop) {
    std::vector<Candidate> logged = recent_candidates(logs, root, catalogue);
    const std::vector<DesktopEntry> asked = contenders(desktop, logged, catalogue.apps);
    if (asked.empty()) {
        return logged;
    }
    // Which of them any log names, newest line or not, found by one walk over every path the
    // logs hold; it ends early once all are found.
    std::unordered_set<std::string> pending;
    for (const DesktopEntry& entry : asked) {
        pending.insert(file_key(entry.path));
    }
    std::unordered_set<std::string> named;
    logs.visit_in(
        root,
        [&](const RecentEntryView& entry) {
            std::string key = file_key(entry.path);
            if (pending.contains(key)) {
                named.insert(std::move(key));
            }
            // True passes the entry on to the visitor below, whose false ends the walk. Both sides
            // are sets, so repeated paths do not upset the count.
            return named.size() == pending.size();
        },
        [](const RecentEntryView&) { return false; });
    // A log can name a file that has no row, such as a forgotten one; leaving it out here keeps
    // the desktop's list from bringing it back.
    const std::vector<Candidate> from_desktop = desktop_candidates(
        asked, catalogue, [&](std::string_view path) { return named.contains(file_key(path)); });
    return merge_candidates(logged, from_desktop);
}

std::vector<Candidate> listed_candidates(const AppCatalogue& catalogue,
                                         std::span<const DesktopEntry> desktop) {
    const auto root = state_root();
    if (!root) {
        // Merging with no log rows still cuts the list to kMaxRecentRows.
        return merge_candidates(
            {}, desktop_candidates(desktop, catalogue, [](std::string_view) { return false; }));
    }
    return detail::with_shared_logs(catalogue.apps, [&](RecentLogs& logs) {
        return listed_candidates(logs, *root, catalogue, desktop);
    });
}

}  // namespace fenra::recent
