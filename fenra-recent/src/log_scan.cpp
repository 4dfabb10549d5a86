/*
 * Collects the entry lines that app logs gained into a LineTable and gets the texts of single
 * lines back later. read_logs estimates each log's growth, splits the logs over one or two threads
 * and calls LogScanner::read for each, which goes on from the mark and returns a new one with the
 * unfinished last line, the tail of the text and the open file. The table keeps only times, ranks
 * and offsets, so a text comes from a TextWindow or from reread_line, and stored_line_fields
 * checks it against its LineRef.
 */
#include "log_scan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <thread>

#include "log_time.h"

namespace fenra::recent::detail {

namespace fs = std::filesystem;

namespace {

// app == slug, asked once per line: slugs are a few bytes, so a loop beats a call to memcmp.
bool names_log(std::string_view app, std::string_view slug) {
    if (app.size() != slug.size()) {
        return false;
    }
    for (std::size_t at = 0; at < slug.size(); ++at) {
        if (app[at] != slug[at]) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::vector<AppLog> app_logs(std::span<const AppFiles> apps) {
    std::vector<AppLog> logs;
    for (const AppFiles& app : apps) {
        // An app without a log takes no index, so a log's index, which goes into its lines' ranks,
        // can differ from the app's index in `apps`.
        if (!app.log.empty() && logs.size() < kMaxLogs) {
            logs.push_back({std::string(app.slug), std::string(app.log)});
        }
    }
    return logs;
}

LogRead LogScanner::read(std::size_t log, std::string_view slug, const fs::path& file,
                         FileMark mark, LineTable& table) {
    auto opened = ReadOnlyFile::open(file);
    LogRead result;
    if (!opened) {
        // Failing to open a log is a break only when something was read from it before; with an
        // empty mark there is nothing to take back.
        result.continued = !mark.present;
        return result;
    }
    if (mark.present && !continues(mark, *opened)) {
        result.continued = false;
        return result;
    }
    result.changed = true;
    std::uint64_t line = mark.lines;
    const auto outcome = reader_.read_runs(
        opened->fd(), mark.parsed,
        [&](std::string_view lines, std::uint64_t offset) {
            parser_.recent_lines(lines, [&](std::size_t start, const RecentFields* fields) {
                // Lines that are not entries count too, so a rank gives the line's true place in
                // the log, and the next read goes on from the same count.
                ++line;
                if (fields == nullptr || !names_log(fields->app, slug)) {
                    return;
                }
                if (const auto at = parse_log_time(fields->opened)) {
                    table.add(log, LineRef(*at, rank_of(log, line), offset + start));
                }
            });
        },
        [&](std::string_view text, std::uint64_t) {
            const auto fields = parser_.recent(text);
            const auto at = fields ? parse_log_time(fields->opened) : std::nullopt;
            if (at && fields->app == slug) {
                result.unfinished =
                    Unfinished{std::string(fields->path), std::string(fields->title),
                               std::string(fields->opened), *at, rank_of(log, line + 1)};
            }
        });
    mark.lines = line;
    // Steps back up to 65536 bytes from the end of the last complete line, but not past the start
    // of the log or of what the reader still holds. With after_last_feed 100000 and held_from
    // 40000 the tail starts at 40000, not at 34464.
    const std::uint64_t tail_from = std::max(
        outcome.held_from, outcome.after_last_feed -
                               std::min<std::uint64_t>(outcome.after_last_feed, kTextWindowBytes));
    result.tail.begin = tail_from;
    result.tail.bytes.assign(reader_.held() + (tail_from - outcome.held_from),
                             static_cast<std::size_t>(outcome.after_last_feed - tail_from));
    note_read(mark, *opened, outcome);
    result.mark = std::move(mark);
    result.file = std::make_unique<ReadOnlyFile>(std::move(*opened));
    return result;
}

std::vector<LogRead> read_logs(std::span<const std::size_t> logs, std::span<const AppLog> every_log,
                               std::span<const fs::path> files, std::span<const FileMark> marks,
                               std::array<LogScanner, 2>& scanners, LineTable& table) {
    // Below this many bytes to read in all, a second thread costs more than it saves.
    constexpr std::uint64_t kWorthASecondThread = std::uint64_t{1} << 20;
    std::vector<LogRead> reads(logs.size());
    // The bytes each log gained, to share the work evenly.
    std::vector<std::uint64_t> gained(logs.size());
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < logs.size(); ++i) {
        struct stat status{};
        // A log that cannot be examined or has not grown counts as zero but is still read: these
        // sizes only steer the sharing.
        if (::stat(files[logs[i]].c_str(), &status) == 0 &&
            static_cast<std::uint64_t>(status.st_size) > marks[logs[i]].parsed) {
            gained[i] = static_cast<std::uint64_t>(status.st_size) - marks[logs[i]].parsed;
            total += gained[i];
        }
    }
    // The largest first, each to the thread with less to do so far.
    std::vector<std::size_t> order(logs.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::ranges::sort(order, [&](std::size_t a, std::size_t b) { return gained[a] > gained[b]; });
    const bool shared = logs.size() > 1 && total >= kWorthASecondThread;
    std::array<std::vector<std::size_t>, 2> shares;
    std::array<std::uint64_t, 2> load{};
    for (const std::size_t i : order) {
        // With gains of 5, 4 and 3 MiB the first goes to share 0, the second to share 1 and the
        // third there too, as 4 is less than 5. Without sharing, share 1 stays empty and no thread
        // starts.
        const std::size_t to = shared && load[1] < load[0] ? 1 : 0;
        shares[to].push_back(i);
        load[to] += gained[i];
    }
    const auto read_share = [&](std::size_t which) {
        for (const std::size_t i : shares[which]) {
            reads[i] = scanners[which].read(logs[i], every_log[logs[i]].slug, files[logs[i]],
                                            marks[logs[i]], table);
        }
    };
    if (shares[1].empty()) {
        read_share(0);
        return reads;
    }
    std::exception_ptr failure;
    std::thread helper([&] {
        try {
            read_share(1);
        } catch (...) {
            // An exception that leaves a thread's function ends the process, so it is carried over
            // and thrown again after the join.
            failure = std::current_exception();
        }
    });
    try {
        read_share(0);
    } catch (...) {
        // The helper uses locals of this function, and destroying a thread not yet joined ends the
        // process, so it must finish first. If both shares fail, this exception is the one passed
        // on.
        helper.join();
        throw;
    }
    helper.join();
    if (failure) {
        std::rethrow_exception(failure);
    }
    return reads;
}

std::optional<RecentFields> reread_line(const ReadOnlyFile& file, std::string_view slug,
                                        const LineRef& line, std::string& buffer,
                                        LineParser& parser) {
    // The line runs to the next line feed; a stored line always has one.
    buffer.clear();
    std::size_t chunk = 512;
    std::size_t feed = std::string::npos;
    while (feed == std::string::npos) {
        const std::size_t start = buffer.size();
        buffer.resize(start + chunk);
        const ssize_t got = ::pread(file.fd(), buffer.data() + start, chunk,
                                    static_cast<off_t>(line.offset() + start));
        if (got < 0 && errno == EINTR) {
            // Takes back the unfilled room, so that the next round reads at the same offset.
            buffer.resize(start);
            continue;
        }
        if (got <= 0) {
            return std::nullopt;
        }
        buffer.resize(start + static_cast<std::size_t>(got));
        feed = buffer.find('\n', start);
        chunk = std::min<std::size_t>(2 * chunk, std::size_t{1} << 20);
    }
    std::size_t length = feed;
    if (length > 0 && buffer[length - 1] == '\r') {
        --length;
    }
    buffer.resize(std::max(buffer.size(), length + kLinePadding));  // for the parser
    return stored_line_fields(std::string_view(buffer.data(), length), slug, line, parser);
}

std::optional<RecentFields> stored_line_fields(std::string_view text, std::string_view slug,
                                               const LineRef& line, LineParser& parser) {
    const auto fields = parser.recent(text);
    // A text without a valid time compares unequal to any time, so it is refused here as well.
    if (!fields || !names_log(fields->app, slug) || parse_log_time(fields->opened) != line.at()) {
        return std::nullopt;
    }
    return fields;
}

void TextWindow::keep(std::uint64_t begin, std::string_view bytes, std::size_t limit) {
    if (bytes.empty()) {
        return;
    }
    // Drops the padding so that new bytes join on directly. With 200 bytes held from offset 1000,
    // bytes at 1200 are appended, while bytes at 1300 replace the window, since a gap would shift
    // every later offset.
    bytes_.resize(size_);
    if (size_ == 0 || begin != begin_ + size_) {
        bytes_.clear();
        begin_ = begin;
    }
    bytes_.append(bytes);
    if (bytes_.size() > limit) {
        const std::size_t dropped = bytes_.size() - limit;
        bytes_.erase(0, dropped);
        begin_ += dropped;
    }
    size_ = bytes_.size();
    bytes_.append(kLinePadding, '\0');
}

bool TextWindow::fill(const ReadOnlyFile& file, std::uint64_t end, std::size_t size) {
    const std::uint64_t begin = end - std::min<std::uint64_t>(end, size);
    auto bytes = file.read_at(begin, static_cast<std::size_t>(end - begin));
    if (!bytes) {
        clear();
        return false;
    }
    // Makes `keep` replace the window even when the new bytes would follow on from it.
    size_ = 0;
    keep(begin, *bytes, size);
    return true;
}

void TextWindow::clear() {
    begin_ = 0;
    size_ = 0;
    bytes_.clear();
}

std::optional<std::string_view> TextWindow::line_at(std::uint64_t offset) const {
    if (offset < begin_ || offset >= begin_ + size_) {
        return std::nullopt;
    }
    const char* const start = bytes_.data() + (offset - begin_);
    const char* const end = bytes_.data() + size_;
    // The search ends at size_, before the padding, so a line whose line feed is not held yields
    // none.
    const void* feed = std::memchr(start, '\n', static_cast<std::size_t>(end - start));
    if (feed == nullptr) {
        return std::nullopt;
    }
    const char* stop = static_cast<const char*>(feed);
    if (stop != start && stop[-1] == '\r') {
        --stop;
    }
    return std::string_view(start, static_cast<std::size_t>(stop - start));
}

}  // namespace fenra::recent::detail
