#include "log_scan.h"

#include <cstdint>

#include "log_time.h"

namespace fenra::recent::detail {

namespace fs = std::filesystem;

LogRead LogScanner::read(std::size_t log, const fs::path& file, FileMark mark,
                         LineTable& table) {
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
            // Lines are re-read by their length; one of 4 GiB or more is not an entry.
            if (!fields || fields->app != kLogSlugs[log] || text.size() > UINT32_MAX) {
                return;
            }
            if (const auto at = parse_log_time(fields->opened)) {
                table.add(log, LineRef{at->seconds, at->nanos,
                                       static_cast<std::uint32_t>(text.size()),
                                       rank_of(log, line), offset, path_hash(fields->path)});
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
    auto bytes = file.read_at(line.offset, line.length);
    if (!bytes) {
        return std::nullopt;
    }
    buffer = std::move(*bytes);
    const std::size_t length = buffer.size();
    buffer.resize(length + kLinePadding);  // for the parser's vector loads
    const auto fields = parser.recent(std::string_view(buffer.data(), length));
    if (!fields || fields->app != kLogSlugs[log] || path_hash(fields->path) != line.hash() ||
        parse_log_time(fields->opened) != line.at()) {
        return std::nullopt;
    }
    return fields;
}

}  // namespace fenra::recent::detail
