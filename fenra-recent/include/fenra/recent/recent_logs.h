#pragma once

#include <base/path_probe/path_probe.h>
#include <base/rfc3339/rfc3339.h>
#include <fenra/recent/recent.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace fenra::recent {

// stat() of a path, following symbolic links, taken when first asked for and then kept: the
// forget check and the hub's row filter both need it, once per entry and call. Taken through
// path_probe, so a share that stopped answering answers "not answering" instead of holding
// the caller.
class PathStatus {
  public:
    explicit PathStatus(std::string_view path) : path_(path) {}

    // Null when the path names nothing reachable (or holds a NUL, which no file name does), or
    // its file system did not answer.
    const struct stat* get() const;
    // True when the path's file system did not answer in time.
    bool not_answering() const;

  private:
    const path_probe::Status& known() const;

    std::string_view path_;
    mutable std::optional<path_probe::Status> known_;
};

// An entry as RecentLogs holds it: views into its own memory, valid only during the visit
// that hands it out, plus the `opened` instant already parsed.
struct RecentEntryView {
    std::string_view app;
    std::string_view path;
    std::string_view title;
    std::string_view opened;
    rfc3339::Instant opened_at;
    const PathStatus* status = nullptr;  // of `path`, for this visit

    // stat() of the path (see PathStatus::get).
    [[nodiscard]] const struct stat* path_status() const { return status->get(); }
    [[nodiscard]] bool path_not_answering() const { return status->not_answering(); }

    [[nodiscard]] RecentEntry to_entry() const {
        return RecentEntry{std::string(app), std::string(path), std::string(title),
                           std::string(opened)};
    }
};

// The recent-file logs of one state root, remembered between calls so that a call over
// unchanged or grown logs parses only the bytes appended since the last one.
//
// What is remembered of each entry line is small: its time, its log and line number, where
// it stands in its log, and a hash of its path. An answer walks the lines of all logs from
// the newest and reads the texts of the lines it reaches again from the logs, which stay
// open for that; the first line reached for a path is its entry, as paths compare equal only
// when their texts do. Texts read once are kept for the next answers. So a first call costs
// little more than parsing every line, and asking for the first few entries stays cheap
// however long the logs grow; handing out every entry reads every line again.
//
// Each log is known by its device, inode, size, change and modification times, plus the
// first and the last 64 bytes of the part already parsed. A log that grew is read from the
// end of its last complete line; one that shrank below that, was replaced, vanished, became
// unreadable or whose remembered bytes changed makes every app log be parsed afresh (the
// forget log alone when it is the one), and so does a line that reads back differently. An
// unfinished last line is read on every change and never kept for good, since its writer
// may still be completing it. Whether a forget line hides an entry is decided on each call,
// because it may depend on symbolic links; the path is resolved through the file system
// only when it exists (a path that names nothing is its own canonical form) and a forget
// line dated at or after the entry exists.
//
// The answers equal `fenra::recent::read_in(root)` on the same files. Not thread-safe: one
// instance per thread, or a lock around it (as `read` does).
class RecentLogs {
  public:
    // Reads the logs of `apps` that keep one (at most kMaxLogs), in that order.
    explicit RecentLogs(std::span<const AppFiles> apps);
    ~RecentLogs();
    RecentLogs(RecentLogs&&) noexcept;
    RecentLogs& operator=(RecentLogs&&) noexcept;

    // The merged, filtered entries, newest first, as `read_in` returns them.
    std::vector<RecentEntry> read_in(const std::filesystem::path& root);

    // True when these are the logs this instance reads (slugs and file names, in order).
    [[nodiscard]] bool reads_logs_of(std::span<const AppFiles> apps) const;

    using Visitor = std::function<bool(const RecentEntryView&)>;

    // Hands the same entries, in the same order, to `visit` without copying them, until
    // `visit` returns false. Use this when only the first few are needed.
    void visit_in(const std::filesystem::path& root, const Visitor& visit);

    // The same, leaving out the entries for which `wanted` returns false. `wanted` is asked
    // before the forget lines are, so that a caller who filters anyway spares them the
    // file-system work of checking its unwanted entries.
    void visit_in(const std::filesystem::path& root, const Visitor& wanted, const Visitor& visit);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace fenra::recent
