#pragma once

#include <base/rfc3339/rfc3339.h>
#include <fenra/recent/recent.h>

#include <array>
#include <cstdint>
#include <string_view>
#include <tuple>
#include <vector>

namespace fenra::recent::detail {

inline constexpr std::size_t kLogCount = std::size(kLogSlugs);

// Where an entry line of an app log is and what it is known by: its time, its rank (log
// and line number, see rank_of) and the hash of its path. The texts stay in the log and are
// read again for the few lines an answer hands out.
struct LineRef {
    std::int64_t seconds = 0;  // the `opened` instant
    std::uint32_t nanos = 0;
    std::uint32_t length = 0;  // of the line, without its line end
    std::uint64_t rank = 0;
    std::uint64_t offset = 0;       // where the line starts in its log
    std::uint64_t marked_hash = 0;  // path_hash(path), with kShadowed once known to be shadowed

    // The top bit of `marked_hash`: a newer complete line names the same path, so this line
    // can never be an entry again (until the logs are read afresh).
    static constexpr std::uint64_t kShadowed = std::uint64_t{1} << 63;

    rfc3339::Instant at() const { return {seconds, nanos}; }
    std::uint64_t hash() const { return marked_hash & ~kShadowed; }
    bool shadowed() const { return (marked_hash & kShadowed) != 0; }

    friend bool operator<(const LineRef& a, const LineRef& b) {
        return std::tie(a.seconds, a.nanos, a.rank) < std::tie(b.seconds, b.nanos, b.rank);
    }
};

// A hash of a path for finding lines that may name the same one; never kShadowed.
std::uint64_t path_hash(std::string_view path);

// Every entry line read from the app logs, per log, each log's lines ordered by time and
// then rank. An app appends as it opens documents, so a log is nearly always in time order
// as read, and keeping the logs apart leaves nothing to sort: an answer walks the few
// newest lines of all logs together.
class LineTable {
  public:
    // Lines of one log come in the order they stand in it.
    void add(std::size_t log, const LineRef& line) {
        std::vector<LineRef>& lines = logs_[log];
        unsorted_[log] = unsorted_[log] || (!lines.empty() && line < lines.back());
        lines.push_back(line);
    }
    // Makes room at once for about this many more lines of the log (address space only
    // until used).
    void expect(std::size_t log, std::size_t lines);
    // Puts the lines of a log whose times went back (a clock set back, say) in order.
    void settle();
    void clear();

    // Walks the settled lines of all logs from the newest to the oldest.
    class NewestFirst {
      public:
        explicit NewestFirst(LineTable& table);
        // The newest line not walked yet, or null at the end.
        LineRef* next();

      private:
        LineTable& table_;
        std::array<std::size_t, kLogCount> left_;  // lines of each log not walked yet
    };

  private:
    std::array<std::vector<LineRef>, kLogCount> logs_;
    std::array<bool, kLogCount> unsorted_{};
};

}  // namespace fenra::recent::detail
