#pragma once

#include <fenra/recent/apps.h>
#include <fenra/recent/recent.h>
#include <fenra/recent/recent_logs.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The hub's rows of recent documents, built from the merged log entries. The app catalogue
// belongs to the hub, so it comes in as its apps' files and one question; everything else
// (filtering, the cap, row ids, the checks before launching or forgetting) is here.
namespace fenra::recent {

inline constexpr std::size_t kMaxRecentRows = 30;

// The answer for a row id that names no listed document.
inline constexpr std::string_view kNoLongerAvailable =
    "That recent document is no longer available";

// The answer for a document whose folder lies on a share that did not answer in time.
inline constexpr std::string_view kNotAnswering = "That document's folder is not answering.";

// What the row code needs to know of the hub's app catalogue.
struct AppCatalogue {
    // The apps the catalogue has a row for; their logs are read in this order.
    std::span<const AppFiles> apps;
    // True when the app's program is found. Asked at most once per slug per listing.
    std::function<bool(std::string_view slug)> installed;
};

// An entry that passed the filter: known and installed app, readable time, existing path
// of a type the app opens; or a path of the app's file type on a share that did not answer,
// kept as a row that cannot be opened until it does.
struct Candidate {
    std::string app;
    std::string title;
    std::string path;
    std::uint64_t opened_ms = 0;  // see rfc3339::unix_millis_after_epoch
    bool not_answering = false;   // its file system did not answer when it was listed
    bool from_desktop = false;    // from the desktop's recent list, named by no suite log

    friend bool operator==(const Candidate&, const Candidate&) = default;
};

// One row for the page (serialised in documents_json.h).
struct RecentDocument {
    std::string id;     // recent_key(app, path)
    std::string title;  // the logged title, or `name` when the title is blank
    std::string name;   // document_name(path)
    std::string app;
    std::uint64_t opened_ms = 0;
    bool unavailable = false;   // listed while its folder did not answer
    bool from_desktop = false;  // only the desktop's recent list names it
    std::string folder;         // document_folder(path)

    friend bool operator==(const RecentDocument&, const RecentDocument&) = default;
};

// True when the app opens documents of this path's type: the final component's extension,
// compared after ASCII lower-casing (for an app that opens folders the path must also be a
// folder, following links). Only such an app touches the file system.
bool matches_document(const AppFiles& app, std::string_view path);
// The same for the app with this slug among `apps`; an unknown slug never matches.
bool matches_document(std::span<const AppFiles> apps, std::string_view slug, std::string_view path);

// The first app among `apps` that opens files of this path's type, by the final component's
// extension alone (nothing is asked of the file system); null when none does.
const AppFiles* app_for_type(std::span<const AppFiles> apps, std::string_view path);

// The final component of the path (a trailing "/" or "." does not count), or the whole path
// when it has none (root, or ending in ".."); bytes that are not UTF-8 become U+FFFD.
std::string document_name(std::string_view path);

// The name of the folder the document lies in, read as document_name reads the document's
// ("/" for a document at the root).
std::string document_folder(std::string_view path);

// The entries that pass the filter, in the given order, without a cap.
std::vector<Candidate> shared_candidates(std::span<const RecentEntry> entries,
                                         const AppCatalogue& catalogue);

// The first kMaxRecentRows candidates of `read()`, newest first. Reads through the shared
// RecentLogs and stops filtering once the rows are full.
std::vector<Candidate> recent_candidates(const AppCatalogue& catalogue);
// The same over a given RecentLogs and state root.
std::vector<Candidate> recent_candidates(RecentLogs& logs, const std::filesystem::path& root,
                                         const AppCatalogue& catalogue);

RecentDocument recent_document(const Candidate& candidate);
std::vector<RecentDocument> recent_documents(std::span<const Candidate> candidates);

// The first candidate whose row id is `id`.
std::optional<Candidate> recent_entry(std::span<const Candidate> candidates, std::string_view id);

// The checks before launching row `id` among freshly computed candidates; the hub then
// starts the app with the path. Errors are the sentences to show.
std::expected<Candidate, std::string> launch_target(std::span<const Candidate> candidates,
                                                    std::string_view id,
                                                    const AppCatalogue& catalogue);

// Forgets row `id` among freshly computed candidates (through `forget`, or `forget_in`
// with the given root and clock).
std::expected<void, std::string> forget_recent(std::span<const Candidate> candidates,
                                               std::string_view id);
std::expected<void, std::string> forget_recent_in(const std::optional<std::filesystem::path>& root,
                                                  std::span<const Candidate> candidates,
                                                  std::string_view id, rfc3339::Instant now);

}  // namespace fenra::recent
