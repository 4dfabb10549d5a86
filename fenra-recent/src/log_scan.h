#pragma once

#include <base/rfc3339/rfc3339.h>
#include <fenra/recent/apps.h>
#include <fenra/recent/recent.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "file_mark.h"
#include "line_parser.h"
#include "line_reader.h"
#include "line_table.h"

// Reading the app logs: what each one gained since the last call, line by line, into a
// LineTable.
namespace fenra::recent::detail {

// An app log as it is read: the slug its lines must carry and its file name under recent/.
struct AppLog {
    std::string slug;
    std::string file;

    friend bool operator==(const AppLog&, const AppLog&) = default;
};

// The logs of `apps` that keep one, in order, at most kMaxLogs.
std::vector<AppLog> app_logs(std::span<const AppFiles> apps);

// The valid last line of a log that has no line feed yet.
struct Unfinished {
    std::string path;
    std::string title;
    std::string opened;
    rfc3339::Instant at;
    std::uint64_t rank;
};

// How many of the last bytes of complete lines a log's text window keeps: the lines an
// answer reaches are nearly always the newest few hundred of each log.
inline constexpr std::size_t kTextWindowBytes = std::size_t{64} << 10;

// A stretch of a log's bytes kept in memory, to take the texts of its lines from without
// reading the log again.
class TextWindow {
  public:
    // Takes `bytes`, which stand in the log at `begin`, after what the window holds when they
    // follow on from it directly and in its place otherwise; keeps the last `limit` bytes.
    void keep(std::uint64_t begin, std::string_view bytes, std::size_t limit);
    // Holds the `size` bytes of the log before `end` instead (fewer at its start).
    bool fill(const ReadOnlyFile& file, std::uint64_t end, std::size_t size);
    void clear();

    // The line that starts at `offset`, without its line feed and a carriage return before
    // it, followed by kLinePadding readable bytes; none when the window lacks any of it.
    [[nodiscard]] std::optional<std::string_view> line_at(std::uint64_t offset) const;

  private:
    std::uint64_t begin_ = 0;
    std::size_t size_ = 0;
    std::string bytes_;  // size_ bytes of the log, then kLinePadding zero bytes
};

// The last bytes of complete lines that reading a log went through.
struct LogTail {
    std::uint64_t begin = 0;
    std::string bytes;
};

// What reading one log found.
struct LogRead {
    bool continued = true;  // false: not the log read before, so everything is read afresh
    bool changed = false;   // the members below replace what was known of the log
    FileMark mark;
    std::optional<Unfinished> unfinished;
    std::unique_ptr<ReadOnlyFile> file;  // open for the rest of the answer, to read lines again
    LogTail tail;                        // at most kTextWindowBytes
};

// Reads app logs; keeps its buffers from one log to the next.
class LogScanner {
  public:
    // Reads what the log gained since `mark` (all of it for an empty mark) and adds the
    // entry lines among its complete lines to `table`.
    LogRead read(std::size_t log, std::string_view slug, const std::filesystem::path& file,
                 FileMark mark, LineTable& table);

  private:
    LineReader reader_;
    LineParser parser_;
};

// Reads the grown logs `logs` (indexes into `every_log`, `files` and `marks`) into `table`;
// the answers are in the order of `logs`. When there is much to read, the logs are shared between
// the calling thread and one more, each with a scanner of its own: the lines of one log are parsed
// in order by one thread, and each log's lines go to a list of their own in `table`.
std::vector<LogRead> read_logs(std::span<const std::size_t> logs, std::span<const AppLog> every_log,
                               std::span<const std::filesystem::path> files,
                               std::span<const FileMark> marks, std::array<LogScanner, 2>& scanners,
                               LineTable& table);

// One line of an app log (whose lines carry `slug`) read again: its members, if it still is
// an entry of that log with the time `line` says. The views point into `buffer` and `parser`.
std::optional<RecentFields> reread_line(const ReadOnlyFile& file, std::string_view slug,
                                        const LineRef& line, std::string& buffer,
                                        LineParser& parser);

// The members of a stored line's text (followed by kLinePadding readable bytes), if it still
// is an entry of that log with the time `line` says. The views point into the text and
// `parser`.
std::optional<RecentFields> stored_line_fields(std::string_view text, std::string_view slug,
                                               const LineRef& line, LineParser& parser);

}  // namespace fenra::recent::detail
