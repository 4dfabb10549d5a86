#include <fenra/recent/recent_logs.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <optional>
#include <unordered_map>

#include "line_parser.h"
#include "line_reader.h"
#include "record_store.h"
#include "shared_logs.h"

namespace fenra::recent {
namespace {

namespace fs = std::filesystem;
using rfc3339::Instant;

constexpr std::size_t kLogCount = std::size(kLogSlugs);
// How many bytes at each end of the parsed part of a log are kept to recognise it.
constexpr std::size_t kPrintSize = 64;
constexpr unsigned kLineBits = 40;

// Lines are ranked by log (in kLogSlugs order) and then by line number, which is the order
// of one running count over all logs; unlike such a count it does not shift when an earlier
// log grows.
std::uint64_t rank_of(std::size_t log, std::uint64_t line) {
    return (std::uint64_t{log} << kLineBits) | line;
}

std::size_t log_of(std::uint64_t rank) {
    return static_cast<std::size_t>(rank >> kLineBits);
}

struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
        return std::hash<std::string_view>{}(text);
    }
};

// What was learnt about one file when it was last read.
struct FileMark {
    bool present = false;
    bool recognisable = true;  // false when its prints could not be taken
    dev_t device = 0;
    ino_t inode = 0;
    std::uint64_t size = 0;
    timespec modified{};
    timespec changed{};
    std::uint64_t parsed = 0;  // offset just past the last line feed
    std::uint64_t lines = 0;   // lines before `parsed`
    std::string head;          // the first bytes before `parsed`
    std::string last;          // the last bytes before `parsed`
};

enum class Look { same, grown, reset };

bool same_time(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

Look look_at(const FileMark& mark, const fs::path& file) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return mark.present ? Look::reset : Look::same;
    }
    if (!mark.present) {
        return Look::grown;
    }
    if (!mark.recognisable || status.st_dev != mark.device || status.st_ino != mark.inode ||
        static_cast<std::uint64_t>(status.st_size) < mark.parsed) {
        return Look::reset;
    }
    if (static_cast<std::uint64_t>(status.st_size) == mark.size &&
        same_time(status.st_mtim, mark.modified) && same_time(status.st_ctim, mark.changed)) {
        return Look::same;
    }
    return Look::grown;
}

// True when the open file still starts and, up to the parsed offset, ends as remembered,
// so that reading on from there continues the same log.
bool continues(const FileMark& mark, const detail::ReadOnlyFile& file) {
    const struct stat& status = file.status();
    if (status.st_dev != mark.device || status.st_ino != mark.inode ||
        static_cast<std::uint64_t>(status.st_size) < mark.parsed) {
        return false;
    }
    return file.read_at(0, mark.head.size()) == mark.head &&
           file.read_at(mark.parsed - mark.last.size(), mark.last.size()) == mark.last;
}

void note_read(FileMark& mark, const detail::ReadOnlyFile& file,
               const detail::LineReader::Outcome& outcome) {
    const struct stat& status = file.status();
    const bool moved_on = outcome.after_last_feed != mark.parsed;
    mark.present = true;
    mark.device = status.st_dev;
    mark.inode = status.st_ino;
    mark.modified = status.st_mtim;
    mark.changed = status.st_ctim;
    mark.size = outcome.end;
    mark.parsed = outcome.after_last_feed;
    if (mark.head.size() < kPrintSize && mark.head.size() < mark.parsed) {
        const auto head = file.read_at(0, std::min<std::uint64_t>(kPrintSize, mark.parsed));
        mark.recognisable = mark.recognisable && head.has_value();
        mark.head = head.value_or("");
    }
    if (moved_on) {
        const std::size_t size = std::min<std::uint64_t>(kPrintSize, mark.parsed);
        const auto last = file.read_at(mark.parsed - size, size);
        mark.recognisable = mark.recognisable && last.has_value();
        mark.last = last.value_or("");
    }
}

// The valid last line of a log that has no line feed yet.
struct Unfinished {
    std::string path;
    std::string title;
    std::string opened;
    Instant at;
    std::uint64_t rank;
};

struct UnfinishedForget {
    std::string path;
    Instant at;
};

}  // namespace

struct RecentLogs::State {
    std::optional<fs::path> root;
    detail::LineReader reader;
    detail::LineParser parser;

    std::array<FileMark, kLogCount> marks;
    std::array<std::optional<Unfinished>, kLogCount> unfinished;
    detail::RecordStore store;

    FileMark forget_mark;
    std::unordered_map<std::string, Instant, StringHash, std::equal_to<>> forgets;
    std::optional<Instant> latest_forget;
    std::optional<UnfinishedForget> unfinished_forget;

    void refresh(const fs::path& new_root);
    void visit(const std::function<bool(const RecentEntryView&)>& visit);

  private:
    bool read_log(std::size_t log, const fs::path& file);
    bool read_forgets(const fs::path& file);
    void take_line(std::size_t log, std::uint64_t line, std::string_view text);
    std::optional<UnfinishedForget> forget_of(std::string_view text);
    void clear_logs();
    void clear_forgets();
    bool hidden(std::string_view path, Instant opened) const;
    bool forgotten_as(std::string_view path, Instant opened) const;
};

void RecentLogs::State::refresh(const fs::path& new_root) {
    if (root != new_root) {
        clear_logs();
        clear_forgets();
        root = new_root;
    }
    const fs::path folder = new_root / "recent";
    std::array<fs::path, kLogCount> files;
    std::array<Look, kLogCount> looks{};
    bool afresh = false;
    for (std::size_t log = 0; log < kLogCount; ++log) {
        files[log] = folder / (std::string(kLogSlugs[log]) + ".jsonl");
        looks[log] = look_at(marks[log], files[log]);
        afresh = afresh || looks[log] == Look::reset;
    }
    for (std::size_t log = 0; log < kLogCount && !afresh; ++log) {
        afresh = looks[log] == Look::grown && !read_log(log, files[log]);
    }
    if (afresh) {
        // A merged entry does not remember the lines it beat, so losing lines of any log
        // means merging all of them again.
        clear_logs();
        for (std::size_t log = 0; log < kLogCount; ++log) {
            read_log(log, files[log]);
        }
    }

    const fs::path forget_file = folder / kForgetLogName;
    const Look forget_look = look_at(forget_mark, forget_file);
    if (forget_look == Look::reset || (forget_look == Look::grown && !read_forgets(forget_file))) {
        clear_forgets();
        read_forgets(forget_file);
    }
}

// Reads what the log gained since the last read. False when it is no longer the log that
// was read before, so that everything must be read afresh.
bool RecentLogs::State::read_log(std::size_t log, const fs::path& file) {
    FileMark& mark = marks[log];
    const auto opened = detail::ReadOnlyFile::open(file);
    if (!opened) {
        return !mark.present;
    }
    if (mark.present && !continues(mark, *opened)) {
        return false;
    }
    unfinished[log].reset();
    std::uint64_t line = mark.lines;
    const auto outcome = reader.read(
        opened->fd(), mark.parsed, [&](std::string_view text) { take_line(log, ++line, text); },
        [&](std::string_view text) {
            const auto fields = parser.recent(text);
            const auto at = fields ? rfc3339::parse(fields->opened) : std::nullopt;
            if (at && fields->app == kLogSlugs[log]) {
                unfinished[log] =
                    Unfinished{std::string(fields->path), std::string(fields->title),
                               std::string(fields->opened), *at, rank_of(log, line + 1)};
            }
        });
    mark.lines = line;
    note_read(mark, *opened, outcome);
    return true;
}

void RecentLogs::State::take_line(std::size_t log, std::uint64_t line, std::string_view text) {
    const auto fields = parser.recent(text);
    if (!fields || fields->app != kLogSlugs[log]) {
        return;
    }
    if (const auto at = rfc3339::parse(fields->opened)) {
        store.offer({fields->path, fields->title, fields->opened, *at, rank_of(log, line)});
    }
}

bool RecentLogs::State::read_forgets(const fs::path& file) {
    const auto opened = detail::ReadOnlyFile::open(file);
    if (!opened) {
        return !forget_mark.present;
    }
    if (forget_mark.present && !continues(forget_mark, *opened)) {
        return false;
    }
    unfinished_forget.reset();
    const auto outcome = reader.read(
        opened->fd(), forget_mark.parsed,
        [&](std::string_view text) {
            auto forget = forget_of(text);
            if (!forget) {
                return;
            }
            const auto [held, inserted] = forgets.try_emplace(std::move(forget->path), forget->at);
            if (!inserted) {
                held->second = std::max(held->second, forget->at);
            }
            latest_forget = std::max(latest_forget.value_or(forget->at), forget->at);
        },
        [&](std::string_view text) { unfinished_forget = forget_of(text); });
    note_read(forget_mark, *opened, outcome);
    return true;
}

std::optional<UnfinishedForget> RecentLogs::State::forget_of(std::string_view text) {
    const auto fields = parser.forget(text);
    const auto at = fields ? rfc3339::parse(fields->forget) : std::nullopt;
    if (!at) {
        return std::nullopt;
    }
    return UnfinishedForget{std::string(fields->path), *at};
}

void RecentLogs::State::clear_logs() {
    marks = {};
    unfinished = {};
    store.clear();
}

void RecentLogs::State::clear_forgets() {
    forget_mark = {};
    forgets.clear();
    latest_forget.reset();
    unfinished_forget.reset();
}

bool RecentLogs::State::forgotten_as(std::string_view path, Instant opened) const {
    if (const auto found = forgets.find(path); found != forgets.end() && found->second >= opened) {
        return true;
    }
    return unfinished_forget && unfinished_forget->path == path && unfinished_forget->at >= opened;
}

bool RecentLogs::State::hidden(std::string_view path, Instant opened) const {
    const bool any_later = (latest_forget && *latest_forget >= opened) ||
                           (unfinished_forget && unfinished_forget->at >= opened);
    if (!any_later) {
        return false;
    }
    if (forgotten_as(path, opened)) {
        return true;
    }
    const std::string canonical = canonical_string(fs::path(path));
    return canonical != path && forgotten_as(canonical, opened);
}

void RecentLogs::State::visit(const std::function<bool(const RecentEntryView&)>& visit) {
    // Unfinished last lines count for this answer only; each one either loses to the
    // merged entry for its path or stands in for it.
    struct Standing {
        const Unfinished* line;
        std::optional<std::uint32_t> replaces;
    };
    std::vector<Standing> standing;
    for (const auto& candidate : unfinished) {
        if (!candidate) {
            continue;
        }
        const auto key = std::tie(candidate->at, candidate->rank);
        const auto same_path =
            std::find_if(standing.begin(), standing.end(),
                         [&](const Standing& s) { return s.line->path == candidate->path; });
        if (same_path != standing.end()) {
            if (key > std::tie(same_path->line->at, same_path->line->rank)) {
                same_path->line = &*candidate;
            }
            continue;
        }
        const auto held = store.slot_of(candidate->path);
        if (held) {
            const auto entry = store.entry(*held);
            if (std::tie(entry.at, entry.rank) > key) {
                continue;
            }
        }
        standing.push_back({&*candidate, held});
    }
    std::sort(standing.begin(), standing.end(), [](const Standing& a, const Standing& b) {
        return std::tie(a.line->at, a.line->rank) > std::tie(b.line->at, b.line->rank);
    });

    const auto offer = [&](const RecentEntryView& view) {
        return hidden(view.path, view.opened_at) || visit(view);
    };
    const auto offer_standing = [&](const Standing& s) {
        return offer({kLogSlugs[log_of(s.line->rank)], s.line->path, s.line->title, s.line->opened,
                      s.line->at});
    };
    std::size_t next = 0;
    bool going = true;
    store.newest_first([&](std::uint32_t slot, const detail::RecordStore::Entry& entry) {
        if (std::any_of(standing.begin(), standing.end(),
                        [slot](const Standing& s) { return s.replaces == slot; })) {
            return true;
        }
        while (next < standing.size() &&
               std::tie(standing[next].line->at, standing[next].line->rank) >
                   std::tie(entry.at, entry.rank)) {
            if (!offer_standing(standing[next++])) {
                going = false;
                return false;
            }
        }
        going =
            offer({kLogSlugs[log_of(entry.rank)], entry.path, entry.title, entry.opened, entry.at});
        return going;
    });
    while (going && next < standing.size()) {
        going = offer_standing(standing[next++]);
    }
}

RecentLogs::RecentLogs() : state_(std::make_unique<State>()) {}
RecentLogs::~RecentLogs() = default;
RecentLogs::RecentLogs(RecentLogs&&) noexcept = default;
RecentLogs& RecentLogs::operator=(RecentLogs&&) noexcept = default;

std::vector<RecentEntry> RecentLogs::read_in(const fs::path& root) {
    std::vector<RecentEntry> entries;
    visit_in(root, [&](const RecentEntryView& view) {
        entries.push_back(view.to_entry());
        return true;
    });
    return entries;
}

void RecentLogs::visit_in(const fs::path& root,
                          const std::function<bool(const RecentEntryView&)>& visit) {
    state_->refresh(root);
    state_->visit(visit);
}

namespace detail {

RecentLogs& shared_logs() {
    static RecentLogs logs;
    return logs;
}

std::mutex& shared_logs_lock() {
    static std::mutex lock;
    return lock;
}

}  // namespace detail
}  // namespace fenra::recent
