#pragma once

#include <base/rfc3339/rfc3339.h>
#include <fenra/recent/apps.h>

#include <cstdint>
#include <vector>

namespace fenra::recent::detail {

inline constexpr unsigned kLineBits = 40;

// Lines are ranked by log (in the order the logs are read) and then by line number, which is
// the order of one running count over all logs; unlike such a count it does not shift when an
// earlier log grows.
inline std::uint64_t rank_of(std::size_t log, std::uint64_t line) {
    return (std::uint64_t{log} << kLineBits) | line;
}

// The rank's 43 bits hold the log's index above the line number.
static_assert(kMaxLogs <= (std::size_t{1} << (43 - kLineBits)));

inline std::size_t log_of(std::uint64_t rank) {
    return static_cast<std::size_t>(rank >> kLineBits);
}

// Where an entry line of an app log starts, when its document was opened, and its rank. The
// texts stay in the log and are read again for the few lines an answer reaches. There is one
// for every line of every log, so it is packed into 24 bytes, in two words that compare in
// the order of (time, rank):
//   high: seconds since 1970 plus 2^39 (40 bits: RFC 3339's four-digit years fit), then the
//         top 24 of the 30 bits of nanoseconds;
//   low:  the last 6 bits of nanoseconds, the rank (43 bits), 14 unused bits, and the mark
//         of a shadowed line.
class LineRef {
  public:
    LineRef(rfc3339::Instant at, std::uint64_t rank, std::uint64_t offset)
        : high_((static_cast<std::uint64_t>(at.seconds + kSecondsBias) << 24) | (at.nanos >> 6)),
          low_((std::uint64_t{at.nanos & 63} << 58) | (rank << 15)),
          offset_(offset) {}

    [[nodiscard]] rfc3339::Instant at() const {
        return {static_cast<std::int64_t>(high_ >> 24) - kSecondsBias,
                static_cast<std::uint32_t>(((high_ & 0xFF'FFFF) << 6) | (low_ >> 58))};
    }
    [[nodiscard]] std::uint64_t rank() const {
        return (low_ >> 15) & ((std::uint64_t{1} << 43) - 1);
    }
    [[nodiscard]] std::uint64_t offset() const { return offset_; }

    // A newer complete line names the same path, so this line can never be an entry again
    // (until the logs are read afresh).
    [[nodiscard]] bool shadowed() const { return (low_ & 1) != 0; }
    void shadow() { low_ |= 1; }

    // Ranks are unique, so the mark never decides.
    friend bool operator<(const LineRef& a, const LineRef& b) {
        return a.high_ < b.high_ || (a.high_ == b.high_ && a.low_ < b.low_);
    }

  private:
    static constexpr std::int64_t kSecondsBias = std::int64_t{1} << 39;

    std::uint64_t high_;
    std::uint64_t low_;
    std::uint64_t offset_;
};
static_assert(sizeof(LineRef) == 24);

// Every entry line read from the app logs, per log, each log's lines ordered by time and
// then rank. An app appends as it opens documents, so a log is nearly always in time order
// as read, and keeping the logs apart leaves nothing to sort: an answer walks the few
// newest lines of all logs together.
class LineTable {
  public:
    explicit LineTable(std::size_t logs) : logs_(logs) {}

    // Lines of one log come in the order they stand in it.
    void add(std::size_t log, const LineRef& line) {
        Lines& lines = logs_[log];
        if (!lines.refs.empty() && line < lines.refs.back()) {
            lines.unsorted = true;
        }
        lines.refs.push_back(line);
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
        std::vector<std::size_t> left_;  // lines of each log not walked yet
    };

  private:
    // Each log's lines on cache lines of their own: two threads may add to two logs at once.
    struct alignas(64) Lines {
        std::vector<LineRef> refs;
        bool unsorted = false;
    };
    std::vector<Lines> logs_;
};

}  // namespace fenra::recent::detail
