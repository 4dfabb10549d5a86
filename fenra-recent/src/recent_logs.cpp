#include <base/text/utf8.h>
#include <fenra/recent/recent_logs.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <deque>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <tuple>
#include <unordered_map>

#include "file_mark.h"
#include "line_parser.h"
#include "line_reader.h"
#include "line_table.h"
#include "log_scan.h"
#include "log_time.h"
#include "shared_logs.h"

namespace fenra::recent {
namespace {

namespace fs = std::filesystem;
using rfc3339::Instant;

using detail::FileMark;
using detail::log_of;
using detail::Look;
using detail::Unfinished;

struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
        return std::hash<std::string_view>{}(text);
    }
};

// At most how many lines' texts are kept from one answer to the next; far more than the
// hub's answers need.
constexpr std::size_t kRememberedTexts = 16384;

struct UnfinishedForget {
    std::string path;
    Instant at;
};

// An entry line's texts, read again from its log.
struct Texts {
    std::string path;
    std::string title;
    std::string opened;
};

// The paths one answer's walk has met.
class SeenPaths {
  public:
    struct Seen {
        std::string_view path;
        bool stored;  // met in a complete line, which shadows older ones for good
    };

    // How the path was met before; null when this is the first time, which is then noted.
    const Seen* met(std::string_view path, bool stored) {
        const std::size_t hash = hash_of_(path);
        const auto [from, to] = seen_.equal_range(hash);
        for (auto it = from; it != to; ++it) {
            if (it->second.path == path) {
                return &it->second;
            }
        }
        seen_.emplace(hash, Seen{path, stored});
        return nullptr;
    }

  private:
    std::unordered_multimap<std::size_t, Seen> seen_;
    std::hash<std::string_view> hash_of_;
};

// Whether the unfinished line comes after the complete one, walking from the newest.
bool comes_after(const Unfinished& line, const detail::LineRef& stored) {
    const Instant stored_at = stored.at();
    const std::uint64_t stored_rank = stored.rank();
    return std::tie(line.at, line.rank) < std::tie(stored_at, stored_rank);
}

}  // namespace

struct RecentLogs::State {
    explicit State(std::vector<detail::AppLog> app_logs)
        : logs(std::move(app_logs)),
          marks(logs.size()),
          unfinished(logs.size()),
          log_files(logs.size()),
          open_logs(logs.size()),
          windows(logs.size()),
          table(logs.size()) {}

    const std::vector<detail::AppLog> logs;
    std::optional<fs::path> root;
    std::array<detail::LogScanner, 2> scanners;
    detail::LineReader reader;  // for the forget log
    detail::LineParser parser;  // for the forget log and lines read again

    std::vector<FileMark> marks;
    std::vector<std::optional<Unfinished>> unfinished;
    // The logs' files, and those of them open during an answer (closed after it).
    std::vector<fs::path> log_files;
    std::vector<std::unique_ptr<detail::ReadOnlyFile>> open_logs;
    std::vector<detail::TextWindow> windows;
    detail::LineTable table;
    // The texts of the lines the last answer reached, by rank: the page asks for the same few
    // again and again. `reached` collects them during an answer and then takes their place.
    std::unordered_map<std::uint64_t, Texts> texts;
    std::unordered_map<std::uint64_t, Texts> reached;

    FileMark forget_mark;
    std::unordered_map<std::string, Instant, StringHash, std::equal_to<>> forgets;
    std::optional<Instant> latest_forget;
    std::optional<UnfinishedForget> unfinished_forget;
    // The forget lines latest first (views of the keys of `forgets`), made when needed.
    std::vector<std::pair<Instant, std::string_view>> forgets_by_time;
    bool forgets_by_time_made = false;
    // What the forget lines' paths name, during one answer.
    std::unordered_map<std::string_view, std::optional<std::pair<dev_t, ino_t>>> forgotten_files;

    void refresh(const fs::path& new_root);
    void visit(const Visitor* wanted, const Visitor& visit);

  private:
    // What one answer's walk carries from line to line.
    struct Walk {
        Walk(const Visitor* wanted_entries, const Visitor& visitor)
            : wanted(wanted_entries), visit(&visitor) {}

        const Visitor* wanted;
        const Visitor* visit;
        SeenPaths seen;
        std::deque<Texts> spill;  // texts read past those kept for the next answer
    };

    void walk(const Visitor* wanted, const Visitor& visit);
    std::vector<const Unfinished*> unfinished_newest_first() const;
    // Each of these is false once the visit wants no more.
    bool walk_unfinished(Walk& walk, const Unfinished& line);
    bool walk_stored(Walk& walk, detail::LineRef& line);
    bool offer(const Walk& walk, RecentEntryView entry);

    bool read_logs(const std::vector<fs::path>& paths, const std::vector<Look>& looks);
    const Texts* texts_of(const detail::LineRef& line, std::deque<Texts>& spill);
    detail::ReadOnlyFile* open_log(std::size_t log);
    void close_logs();
    bool read_forgets(const fs::path& file);
    std::optional<UnfinishedForget> forget_of(std::string_view text);
    void clear_logs();
    void clear_forgets();
    bool hidden(const RecentEntryView& entry);
    bool forgotten_as(std::string_view path, Instant opened) const;
    bool may_be_forgotten_as_file(const struct stat& status, Instant opened);
    std::optional<std::pair<dev_t, ino_t>> forgotten_file(std::string_view path);
};

void RecentLogs::State::refresh(const fs::path& new_root) {
    if (root != new_root) {
        clear_logs();
        clear_forgets();
        root = new_root;
    }
    const fs::path folder = new_root / "recent";
    std::vector<fs::path> files(logs.size());
    std::vector<Look> looks(logs.size());
    bool afresh = false;
    for (std::size_t log = 0; log < logs.size(); ++log) {
        files[log] = folder / logs[log].file;
        looks[log] = detail::look_at(marks[log], files[log]);
        afresh = afresh || looks[log] == Look::reset;
    }
    log_files = files;
    if (afresh || !read_logs(files, looks)) {
        // Lines of every log may be marked as shadowed by lines of this one, so losing
        // lines of any log means reading all of them again.
        clear_logs();
        std::ranges::fill(looks, Look::grown);
        read_logs(files, looks);
    }

    const fs::path forget_file = folder / kForgetLogName;
    const Look forget_look = detail::look_at(forget_mark, forget_file);
    if (forget_look == Look::reset || (forget_look == Look::grown && !read_forgets(forget_file))) {
        clear_forgets();
        read_forgets(forget_file);
    }
}

// Reads what the grown logs gained. False when one of them is no longer the log that was
// read before, so that everything must be read afresh.
bool RecentLogs::State::read_logs(const std::vector<fs::path>& paths,
                                  const std::vector<Look>& looks) {
    // A line rarely takes fewer bytes than this; the estimate lets the table make room once.
    constexpr std::uint64_t kShortLine = 96;
    std::vector<std::size_t> grown;
    for (std::size_t log = 0; log < logs.size(); ++log) {
        struct stat status{};
        if (looks[log] != Look::grown) {
            continue;
        }
        grown.push_back(log);
        if (::stat(paths[log].c_str(), &status) == 0 &&
            static_cast<std::uint64_t>(status.st_size) > marks[log].parsed) {
            table.expect(log, static_cast<std::size_t>(
                                  (static_cast<std::uint64_t>(status.st_size) - marks[log].parsed) /
                                  kShortLine));
        }
    }
    if (grown.empty()) {
        return true;
    }
    auto reads = detail::read_logs(grown, logs, paths, marks, scanners, table);
    for (std::size_t i = 0; i < reads.size(); ++i) {
        if (!reads[i].continued) {
            return false;
        }
        if (reads[i].changed) {
            marks[grown[i]] = std::move(reads[i].mark);
            unfinished[grown[i]] = std::move(reads[i].unfinished);
            open_logs[grown[i]] = std::move(reads[i].file);
            windows[grown[i]].keep(reads[i].tail.begin, reads[i].tail.bytes,
                                   detail::kTextWindowBytes);
        }
    }
    return true;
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
    forgets_by_time.clear();
    forgets_by_time_made = false;
    const auto outcome = reader.read(
        opened->fd(), forget_mark.parsed,
        [&](std::string_view text, std::uint64_t) {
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
        [&](std::string_view text, std::uint64_t) { unfinished_forget = forget_of(text); });
    detail::note_read(forget_mark, *opened, outcome);
    return true;
}

std::optional<UnfinishedForget> RecentLogs::State::forget_of(std::string_view text) {
    const auto fields = parser.forget(text);
    const auto at = fields ? detail::parse_log_time(fields->forget) : std::nullopt;
    if (!at) {
        return std::nullopt;
    }
    return UnfinishedForget{std::string(fields->path), *at};
}

namespace {

// Closes the files on a thread of their own. A log replaced under its name is gone once its
// last descriptor closes, and the system then frees all of its cached pages within that
// close: some 15 ms for a log of 30 MiB, which the answer that noticed the replacement
// need not wait for.
void close_aside(std::vector<std::unique_ptr<detail::ReadOnlyFile>> files) {
    try {
        std::thread([retired = std::move(files)] {}).detach();
    } catch (const std::system_error&) {  // NOLINT(bugprone-empty-catch)
        // No thread to be had: the files close here, as `files` goes.
    }
}

}  // namespace

void RecentLogs::State::clear_logs() {
    std::ranges::fill(marks, FileMark{});
    std::ranges::fill(unfinished, std::nullopt);
    close_aside(
        std::exchange(open_logs, std::vector<std::unique_ptr<detail::ReadOnlyFile>>(logs.size())));
    for (detail::TextWindow& window : windows) {
        window.clear();
    }
    table.clear();
    texts.clear();
    reached.clear();
}

void RecentLogs::State::clear_forgets() {
    forget_mark = {};
    forgets_by_time.clear();
    forgets_by_time_made = false;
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

// Whether a forget line dated at or after `opened` may name the file the entry's path names,
// through another path: only then can the entry's canonical path be one of theirs, which is
// what resolving it would show. Those forget lines are few for the recent entries an answer
// reaches, and finding what their paths name once per answer spares resolving every entry's
// path component by component.
bool RecentLogs::State::may_be_forgotten_as_file(const struct stat& status, Instant opened) {
    // Beyond this many forget lines to look at, the path is resolved instead.
    constexpr std::size_t kFewForgets = 32;
    if (!forgets_by_time_made) {
        forgets_by_time.reserve(forgets.size());
        for (const auto& [path, at] : forgets) {
            forgets_by_time.emplace_back(at, path);
        }
        std::ranges::sort(forgets_by_time,
                          [](const auto& a, const auto& b) { return a.first > b.first; });
        forgets_by_time_made = true;
    }
    const auto later = std::ranges::partition_point(
        forgets_by_time, [&](const auto& forget) { return forget.first >= opened; });
    std::vector<std::string_view> paths;
    for (auto forget = forgets_by_time.begin(); forget != later; ++forget) {
        paths.push_back(forget->second);
    }
    if (unfinished_forget && unfinished_forget->at >= opened) {
        paths.push_back(unfinished_forget->path);
    }
    if (paths.size() > kFewForgets) {
        return true;
    }
    return std::ranges::any_of(paths, [&](std::string_view path) {
        // A canonical path that is not UTF-8 is written with U+FFFD, which names another file.
        if (path.find("\xEF\xBF\xBD") != std::string_view::npos) {
            return true;
        }
        const auto file = forgotten_file(path);
        return file && file->first == status.st_dev && file->second == status.st_ino;
    });
}

std::optional<std::pair<dev_t, ino_t>> RecentLogs::State::forgotten_file(std::string_view path) {
    const auto [known, inserted] = forgotten_files.try_emplace(path);
    if (inserted) {
        // Named, not a temporary: the status it hands out lives inside it.
        const PathStatus path_status(path);
        if (const struct stat* status = path_status.get()) {
            known->second = std::pair(status->st_dev, status->st_ino);
        }
    }
    return known->second;
}

bool RecentLogs::State::hidden(const RecentEntryView& entry) {
    const Instant opened = entry.opened_at;
    const bool any_later = (latest_forget && *latest_forget >= opened) ||
                           (unfinished_forget && unfinished_forget->at >= opened);
    if (!any_later) {
        return false;
    }
    if (forgotten_as(entry.path, opened)) {
        return true;
    }
    // Resolving needs every component of the path to exist, so a path that names nothing is
    // its own canonical form (as UTF-8), and only the paths that exist are resolved.
    const struct stat* status = entry.path_status();
    if (status != nullptr && !may_be_forgotten_as_file(*status, opened)) {
        return false;
    }
    const std::string canonical = status != nullptr ? canonical_string(fs::path(entry.path))
                                                    : text::replace_ill_formed_bytes(entry.path);
    return canonical != entry.path && forgotten_as(canonical, opened);
}

// The texts of a stored line: kept from the last answer, or read again from its log (into
// `spill` once enough are kept). Null when the line is no longer what was read, which happens
// only when a log changed in place since; that log is then read afresh on the next call.
const Texts* RecentLogs::State::texts_of(const detail::LineRef& line, std::deque<Texts>& spill) {
    if (auto known = texts.find(line.rank()); known != texts.end()) {
        // Moving the node keeps the texts where they are, and views of them valid.
        return &reached.insert(texts.extract(known)).position->second;
    }
    const std::size_t log = log_of(line.rank());
    std::string buffer;
    std::optional<detail::RecentFields> fields;
    detail::TextWindow& window = windows[log];
    auto text = window.line_at(line.offset());
    detail::ReadOnlyFile* file = text ? nullptr : open_log(log);
    if (!text && file != nullptr) {
        // The walk goes back through each log: read the stretch before this line at once,
        // with some room after its start for the line itself.
        constexpr std::uint64_t kLineRoom = 4096;
        const std::uint64_t end = std::min(marks[log].parsed, line.offset() + kLineRoom);
        if (window.fill(*file, end, detail::kTextWindowBytes)) {
            text = window.line_at(line.offset());
        }
    }
    if (text) {
        fields = detail::stored_line_fields(*text, logs[log].slug, line, parser);
    } else if (file != nullptr) {
        // Longer than the room left for it.
        fields = detail::reread_line(*file, logs[log].slug, line, buffer, parser);
    }
    if (!fields) {
        marks[log].recognisable = false;
        return nullptr;
    }
    Texts read{std::string(fields->path), std::string(fields->title), std::string(fields->opened)};
    if (reached.size() < kRememberedTexts) {
        return &reached.emplace(line.rank(), std::move(read)).first->second;
    }
    return &spill.emplace_back(std::move(read));
}

// The log as it was read: the file read during this answer, or the one at its path opened
// again; null when that is no longer the file that was read.
detail::ReadOnlyFile* RecentLogs::State::open_log(std::size_t log) {
    if (!open_logs[log] && marks[log].present) {
        auto opened = detail::ReadOnlyFile::open(log_files[log]);
        if (opened && opened->status().st_dev == marks[log].device &&
            opened->status().st_ino == marks[log].inode) {
            open_logs[log] = std::make_unique<detail::ReadOnlyFile>(std::move(*opened));
        }
    }
    return open_logs[log].get();
}

// A log held open after it was replaced under its name keeps its cached pages, and the
// close that lets it go then frees them all (a few ms for every 30 MiB). Closed after each
// answer, a replaced log is freed by whoever replaced it; the few texts read back later
// open it again.
void RecentLogs::State::close_logs() {
    for (auto& file : open_logs) {
        file.reset();
    }
}

void RecentLogs::State::visit(const Visitor* wanted, const Visitor& visit) {
    table.settle();
    forgotten_files.clear();
    walk(wanted, visit);
    texts.swap(reached);
    reached.clear();
    close_logs();
}

// Walks all lines from the newest, the complete lines of every log merged with the
// unfinished last lines: the first line seen for a path is its entry, and every later one
// for that path is older and left out.
void RecentLogs::State::walk(const Visitor* wanted, const Visitor& visit) {
    Walk walk(wanted, visit);
    const std::vector<const Unfinished*> standing = unfinished_newest_first();
    auto next_standing = standing.begin();
    detail::LineTable::NewestFirst complete(table);
    detail::LineRef* stored = complete.next();
    while (stored != nullptr || next_standing != standing.end()) {
        if (next_standing != standing.end() &&
            (stored == nullptr || !comes_after(**next_standing, *stored))) {
            const Unfinished& line = **next_standing;
            ++next_standing;
            if (!walk_unfinished(walk, line)) {
                return;
            }
            continue;
        }
        detail::LineRef& here = *stored;
        stored = complete.next();
        if (!walk_stored(walk, here)) {
            return;
        }
    }
}

// Unfinished last lines count for this answer only.
std::vector<const Unfinished*> RecentLogs::State::unfinished_newest_first() const {
    std::vector<const Unfinished*> standing;
    for (const auto& line : unfinished) {
        if (line) {
            standing.push_back(&*line);
        }
    }
    std::ranges::sort(standing, [](const Unfinished* a, const Unfinished* b) {
        return std::tie(a->at, a->rank) > std::tie(b->at, b->rank);
    });
    return standing;
}

bool RecentLogs::State::walk_unfinished(Walk& walk, const Unfinished& line) {
    if (walk.seen.met(line.path, /*stored=*/false) != nullptr) {
        return true;
    }
    return offer(walk, {logs[log_of(line.rank)].slug, line.path, line.title, line.opened, line.at});
}

bool RecentLogs::State::walk_stored(Walk& walk, detail::LineRef& line) {
    if (line.shadowed()) {
        return true;
    }
    const Texts* read = texts_of(line, walk.spill);
    if (read == nullptr) {
        return true;
    }
    if (const SeenPaths::Seen* earlier = walk.seen.met(read->path, /*stored=*/true)) {
        if (earlier->stored) {
            line.shadow();
        }
        return true;
    }
    return offer(
        walk, {logs[log_of(line.rank())].slug, read->path, read->title, read->opened, line.at()});
}

// Hands the entry to the visit unless the caller does not want it or a forget line hides it;
// false once the visit wants no more.
bool RecentLogs::State::offer(const Walk& walk, RecentEntryView entry) {
    const PathStatus status(entry.path);
    entry.status = &status;
    if ((walk.wanted != nullptr && !(*walk.wanted)(entry)) || hidden(entry)) {
        return true;
    }
    return (*walk.visit)(entry);
}

RecentLogs::RecentLogs(std::span<const AppFiles> apps)
    : state_(std::make_unique<State>(detail::app_logs(apps))) {}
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

bool RecentLogs::reads_logs_of(std::span<const AppFiles> apps) const {
    return state_->logs == detail::app_logs(apps);
}

void RecentLogs::visit_in(const fs::path& root, const Visitor& visit) {
    state_->refresh(root);
    state_->visit(nullptr, visit);
}

void RecentLogs::visit_in(const fs::path& root, const Visitor& wanted, const Visitor& visit) {
    state_->refresh(root);
    state_->visit(&wanted, visit);
}

const path_probe::Status& PathStatus::known() const {
    if (!known_) {
        known_ = path_probe::status_of(path_);
    }
    return *known_;
}

const struct stat* PathStatus::get() const {
    const path_probe::Status& status = known();
    return status.reach == path_probe::Reach::present ? &status.status : nullptr;
}

bool PathStatus::not_answering() const {
    return known().reach == path_probe::Reach::not_answering;
}

namespace detail {

RecentLogs& shared_logs(std::span<const AppFiles> apps) {
    static std::optional<RecentLogs> logs;
    if (!logs || !logs->reads_logs_of(apps)) {
        logs.emplace(apps);
    }
    return *logs;
}

std::mutex& shared_logs_lock() {
    static std::mutex lock;
    return lock;
}

}  // namespace detail
}  // namespace fenra::recent
