#include "log_scan.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "log_time.h"

namespace fenra::recent::detail {

namespace fs = std::filesystem;

namespace {

// app == kLogSlugs[log], asked once per line: slugs are a few bytes, so a loop beats a call
// to memcmp.
bool names_log(std::string_view app, std::size_t log) {
    const std::string_view slug = kLogSlugs[log];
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

LogRead LogScanner::read(std::size_t log, const fs::path& file, FileMark mark, LineTable& table) {
    auto opened = ReadOnlyFile::open(file);
    LogRead result;
    if (!opened) {
        result.continued = !mark.present;
        return result;
    }
    if (mark.present && !continues(mark, *opened)) {
        result.continued = false;
        return result;
    }
    result.changed = true;
    std::uint64_t line = mark.lines;
    const auto outcome = reader_.read(
        opened->fd(), mark.parsed,
        [&](std::string_view text, std::uint64_t offset) {
            ++line;
            const auto fields = parser_.recent(text);
            if (!fields || !names_log(fields->app, log)) {
                return;
            }
            if (const auto at = parse_log_time(fields->opened)) {
                table.add(log, LineRef(*at, rank_of(log, line), offset));
            }
        },
        [&](std::string_view text, std::uint64_t) {
            const auto fields = parser_.recent(text);
            const auto at = fields ? parse_log_time(fields->opened) : std::nullopt;
            if (at && fields->app == kLogSlugs[log]) {
                result.unfinished =
                    Unfinished{std::string(fields->path), std::string(fields->title),
                               std::string(fields->opened), *at, rank_of(log, line + 1)};
            }
        });
    mark.lines = line;
    note_read(mark, *opened, outcome);
    result.mark = std::move(mark);
    result.file = std::make_unique<ReadOnlyFile>(std::move(*opened));
    return result;
}

std::vector<LogRead> read_logs(std::span<const std::size_t> logs, std::span<const fs::path> files,
                               std::span<const FileMark> marks, LogScanner& scanner,
                               LineTable& table) {
    std::vector<LogRead> reads;
    for (const std::size_t log : logs) {
        reads.push_back(scanner.read(log, files[log], marks[log], table));
        if (!reads.back().continued) {
            break;
        }
    }
    return reads;
}

std::optional<RecentFields> reread_line(const ReadOnlyFile& file, std::size_t log,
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
    const auto fields = parser.recent(std::string_view(buffer.data(), length));
    if (!fields || !names_log(fields->app, log) || parse_log_time(fields->opened) != line.at()) {
        return std::nullopt;
    }
    return fields;
}

}  // namespace fenra::recent::detail
