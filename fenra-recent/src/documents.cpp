/*
 * Turns log entries into candidates, candidates into display rows, and a row's id back into a file
 * to open or forget. A candidate needs an installed app from the catalogue and a path whose
 * extension fits it; for apps that open folders, a path that answers must also be a directory.
 * Rows carry a recent_key of app and path as their id, and recent_entry finds the candidate again
 * by computing the same key, so no table of ids is kept. launch_target checks the file afresh,
 * since it may have changed after it was listed.
 */
#include <base/path_probe/path_probe.h>
#include <base/text/utf8.h>
#include <base/text/white_space.h>
#include <fenra/recent/documents.h>
#include <fenra/recent/documents_json.h>
#include <fenra/recent/key.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>

#include "shared_logs.h"

namespace fenra::recent {
namespace {

namespace fs = std::filesystem;

// Components are split at "/"; empty ones and "." name nothing of their own.
std::optional<std::string_view> final_component(std::string_view path) {
    std::optional<std::string_view> last;
    std::size_t start = 0;
    // `<=` lets a trailing "/" give one last empty piece, which is skipped: "/d/./a.x/" splits
    // into "", "d", ".", "a.x" and "", and yields "a.x".
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view piece = path.substr(start, end - start);
        if (!piece.empty() && piece != ".") {
            last = piece;
        }
        start = end + 1;
    }
    // A final ".." points back up the path, so the piece before it is not the name either.
    if (!last || *last == "..") {
        return std::nullopt;
    }
    return last;
}

// After the last dot of the final component, lower-cased; none without a dot or when the
// only dot starts the name; empty when it is not UTF-8.
std::optional<std::string> extension_of(std::string_view path) {
    const auto name = final_component(path);
    if (!name) {
        return std::nullopt;
    }
    // "a.tar.gz" gives "gz", ".profile" gives nothing, and "a." gives an empty string, which
    // has_extension_of refuses.
    const std::size_t dot = name->rfind('.');
    if (dot == std::string_view::npos || dot == 0) {
        return std::nullopt;
    }
    const std::string_view raw = name->substr(dot + 1);
    if (!text::is_valid_utf8(raw)) {
        return std::string();
    }
    std::string lowered(raw);
    // Only ASCII letters change ('A' is 65, 'a' is 97), so the bytes of longer UTF-8 characters
    // pass through whole and the locale plays no part.
    std::ranges::transform(lowered, lowered.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    });
    return lowered;
}

// stat() of a path, following links, when it answers; a path that holds a NUL names nothing.
std::optional<struct stat> status_of(std::string_view path) {
    // Absent and not answering look alike to the caller; code that must tell them apart asks
    // path_probe itself.
    const path_probe::Status known = path_probe::status_of(path);
    if (known.reach != path_probe::Reach::present) {
        return std::nullopt;
    }
    return known.status;
}

// True when the final component's extension is one of the app's.
bool has_extension_of(const AppFiles& app, std::string_view path) {
    // The match is exact after lower-casing, so an app's extensions must be listed in lower case
    // and without the dot.
    const auto extension = extension_of(path);
    return extension && !extension->empty() &&
           std::ranges::find(app.extensions, *extension) != app.extensions.end();
}

// matches_document, with the path's status (stat(), following links) asked of `status` only
// when the type depends on it.
template <class Status>
bool matches_type(const AppFiles& app, std::string_view path, Status&& status) {
    if (!has_extension_of(app, path)) {
        return false;
    }
    if (app.opens_folders) {
        const auto known = status();
        return known && S_ISDIR(known->st_mode);
    }
    // For these apps the name alone decides, so true does not mean that the file exists.
    return true;
}

// Asks the catalogue whether an app is installed once per slug for one listing: the
// answer means a search of the file system.
class InstalledOnce {
  public:
    // Keeps a reference, so the catalogue must outlive this object.
    explicit InstalledOnce(const AppCatalogue& catalogue) : catalogue_(catalogue) {}

    bool operator()(std::string_view slug) {
        const auto known = std::ranges::find_if(
            answers_, [&](const auto& answer) { return answer.first == slug; });
        if (known != answers_.end()) {
            return known->second;
        }
        const bool installed = catalogue_.installed(slug);
        answers_.emplace_back(std::string(slug), installed);
        return installed;
    }

  private:
    const AppCatalogue& catalogue_;
    std::vector<std::pair<std::string, bool>> answers_;
};

std::optional<Candidate> candidate_of(std::string_view app, std::string_view path,
                                      std::string_view title,
                                      std::optional<rfc3339::Instant> opened,
                                      const AppCatalogue& catalogue, InstalledOnce& installed) {
    const AppFiles* files = find_app(catalogue.apps, app);
    // An entry whose time did not parse arrives without `opened` and is dropped, since a candidate
    // needs a time.
    if (files == nullptr || !opened || !installed(app)) {
        return std::nullopt;
    }
    const path_probe::Status status = path_probe::status_of(path);
    const bool not_answering = status.reach == path_probe::Reach::not_answering;
    // A path that does not answer cannot be shown to be a folder, so its name suffices. Otherwise
    // the status already taken is handed on, and the path is probed only once.
    const bool kept = not_answering ? has_extension_of(*files, path)
                                    : status.reach == path_probe::Reach::present &&
                                          matches_type(*files, path, [&] {
                                              return std::optional<struct stat>(status.status);
                                          });
    if (!kept) {
        return std::nullopt;
    }
    return Candidate{std::string(app), std::string(title), std::string(path),
                     rfc3339::unix_millis_after_epoch(*opened), not_answering};
}

}  // namespace

const AppFiles* find_app(std::span<const AppFiles> apps, std::string_view slug) {
    // The pointer leads into `apps` and lasts no longer than that array; with a repeated slug the
    // first wins.
    const auto found = std::ranges::find(apps, slug, &AppFiles::slug);
    return found != apps.end() ? &*found : nullptr;
}

bool matches_document(const AppFiles& app, std::string_view path) {
    // For an app that opens folders, a path that does not answer is no match here, although the
    // listings keep it.
    return matches_type(app, path, [&] { return status_of(path); });
}

bool matches_document(std::span<const AppFiles> apps, std::string_view slug,
                      std::string_view path) {
    const AppFiles* app = find_app(apps, slug);
    return app != nullptr && matches_document(*app, path);
}

const AppFiles* app_for_type(std::span<const AppFiles> apps, std::string_view path) {
    // When two apps claim one extension, the order of `apps` decides.
    const auto found = std::ranges::find_if(
        apps, [&](const AppFiles& app) { return has_extension_of(app, path); });
    return found != apps.end() ? &*found : nullptr;
}

std::string document_name(std::string_view path) {
    // A path without a final name, such as "/" or "/d/..", is shown whole.
    return text::replace_ill_formed_bytes(final_component(path).value_or(path));
}

std::string document_folder(std::string_view path) {
    // "/d/refs.fnop/" lies in /d, like "/d/refs.fnop".
    std::string_view rest = path;
    while (rest.size() > 1 && rest.ends_with('/')) {
        rest.remove_suffix(1);
    }
    const auto slash = rest.rfind('/');
    // "/a.x" and "a.x" both give "/"; "/d/e/a.x" gives "e", the name of the nearest folder and not
    // its full path.
    if (slash == std::string_view::npos || slash == 0) {
        return "/";
    }
    return document_name(rest.substr(0, slash));
}

// Keeps the order of `entries` and sets no limit on the number of rows.
std::vector<Candidate> shared_candidates(std::span<const RecentEntry> entries,
                                         const AppCatalogue& catalogue) {
    InstalledOnce installed(catalogue);
    std::vector<Candidate> candidates;
    for (const RecentEntry& entry : entries) {
        if (auto candidate = candidate_of(entry.app, entry.path, entry.title,
                                          rfc3339::parse(entry.opened), catalogue, installed)) {
            candidates.push_back(std::move(*candidate));
        }
    }
    return candidates;
}

std::vector<Candidate> recent_candidates(RecentLogs& logs, const fs::path& root,
                                         const AppCatalogue& catalogue) {
    InstalledOnce installed(catalogue);
    std::vector<Candidate> candidates;
    // The filter runs before the forget lines are consulted, so that they are only checked
    // for entries that would be rows; the path's status is taken once for both.
    // A path on a share that is not answering stays a row, known by its name alone.
    const auto wanted = [&](const RecentEntryView& entry) {
        const AppFiles* app = find_app(catalogue.apps, entry.app);
        if (app == nullptr || !installed(entry.app)) {
            return false;
        }
        // No status means the path is missing or did not answer; only the second may stay.
        if (entry.path_status() == nullptr) {
            return entry.path_not_answering() && has_extension_of(*app, entry.path);
        }
        return matches_type(*app, entry.path, [&] { return entry.path_status(); });
    };
    logs.visit_in(root, wanted, [&](const RecentEntryView& entry) {
        candidates.push_back(Candidate{
            std::string(entry.app), std::string(entry.title), std::string(entry.path),
            rfc3339::unix_millis_after_epoch(entry.opened_at), entry.path_not_answering()});
        // False ends the visit, right after the row that fills the list.
        return candidates.size() < kMaxRecentRows;
    });
    return candidates;
}

std::vector<Candidate> recent_candidates(const AppCatalogue& catalogue) {
    const auto root = state_root();
    if (!root) {
        return {};
    }
    return detail::with_shared_logs(catalogue.apps, [&](RecentLogs& logs) {
        return recent_candidates(logs, *root, catalogue);
    });
}

RecentDocument recent_document(const Candidate& candidate) {
    std::string name = document_name(candidate.path);
    // Copied from `name` before that is moved below; a title with nothing visible would leave the
    // row looking blank.
    std::string title = text::has_visible_character(candidate.title) ? candidate.title : name;
    return RecentDocument{recent_key(candidate.app, candidate.path),
                          std::move(title),
                          std::move(name),
                          candidate.app,
                          candidate.opened_ms,
                          candidate.not_answering,
                          candidate.from_desktop,
                          document_folder(candidate.path)};
}

std::vector<RecentDocument> recent_documents(std::span<const Candidate> candidates) {
    std::vector<RecentDocument> rows;
    rows.reserve(candidates.size());
    for (const Candidate& candidate : candidates) {
        rows.push_back(recent_document(candidate));
    }
    return rows;
}

// The list may have been rebuilt since the id was given out; the id still matches while the same
// app and path are in it.
std::optional<Candidate> recent_entry(std::span<const Candidate> candidates, std::string_view id) {
    const auto found = std::ranges::find_if(
        candidates, [&](const Candidate& c) { return recent_key(c.app, c.path) == id; });
    return found != candidates.end() ? std::optional<Candidate>(*found) : std::nullopt;
}

std::expected<Candidate, std::string> launch_target(std::span<const Candidate> candidates,
                                                    std::string_view id,
                                                    const AppCatalogue& catalogue) {
    auto entry = recent_entry(candidates, id);
    if (!entry) {
        return std::unexpected(std::string(kNoLongerAvailable));
    }
    // Existence comes first, so that a deleted file is reported as such and not as a wrong type. A
    // row listed as not answering is asked again here and refused only if it is still silent.
    switch (path_probe::status_of(entry->path).reach) {
        case path_probe::Reach::present:
            break;
        case path_probe::Reach::absent:
            return std::unexpected("That document has moved or been deleted");
        case path_probe::Reach::not_answering:
            return std::unexpected(std::string(kNotAnswering));
    }
    const AppFiles* app = find_app(catalogue.apps, entry->app);
    if (app == nullptr) {
        return std::unexpected("FenraOffice does not recognise that document type");
    }
    // A folder may have been replaced by a plain file of the same name since the listing.
    if (!matches_document(*app, entry->path)) {
        return std::unexpected("That document no longer has the expected file type");
    }
    return std::move(*entry);
}

std::expected<void, std::string> forget_recent(std::span<const Candidate> candidates,
                                               std::string_view id) {
    const auto entry = recent_entry(candidates, id);
    if (!entry) {
        return std::unexpected(std::string(kNoLongerAvailable));
    }
    // The forget line holds the path and a time but no app, so it is not tied to the app of this
    // row.
    return forget(entry->path);
}

std::expected<void, std::string> forget_recent_in(const std::optional<fs::path>& root,
                                                  std::span<const Candidate> candidates,
                                                  std::string_view id, rfc3339::Instant now) {
    // The id is looked up before `root` is examined, so an unknown id is reported as such even
    // without a state directory.
    const auto entry = recent_entry(candidates, id);
    if (!entry) {
        return std::unexpected(std::string(kNoLongerAvailable));
    }
    return forget_in(root, entry->path, now);
}

void to_json(nlohmann::ordered_json& json, const RecentDocument& row) {
    // ordered_json writes members in the order they are set. "unavailable" and "source" appear
    // only when they apply, so a reader must take their absence as available and from a log.
    json = nlohmann::ordered_json::object();
    json["id"] = row.id;
    json["title"] = row.title;
    json["name"] = row.name;
    json["app"] = row.app;
    json["openedMs"] = row.opened_ms;
    // Added after the members the suite's other readers of these rows know, in their order.
    json["folder"] = row.folder;
    if (row.unavailable) {
        json["unavailable"] = true;
    }
    if (row.from_desktop) {
        json["source"] = "desktop";
    }
}

}  // namespace fenra::recent
