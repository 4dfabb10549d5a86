#pragma once

#include <base/rfc3339/rfc3339.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

namespace fenra::recent::detail {

// The merged entries of the app logs: for each path, the newest line so far, plus the order
// of all of them by time. Built for logs of hundreds of thousands of lines: the texts live in
// large blocks instead of one allocation each, the path index is one flat array, and the
// order is kept sorted incrementally, so that lines appended at the newest end cost next to
// nothing.
class RecordStore {
  public:
    // Ties on `at` are broken by `rank`: the line read later wins and sorts first.
    struct Entry {
        std::string_view path;
        std::string_view title;
        std::string_view opened;
        rfc3339::Instant at;
        std::uint64_t rank = 0;
    };

    // Keeps the line when its path is new or it beats the held line on (at, rank).
    void offer(const Entry& line);

    // The slot of the entry held for a path.
    std::optional<std::uint32_t> slot_of(std::string_view path) const;
    Entry entry(std::uint32_t slot) const;

    // Calls visit(slot, entry) from the newest entry to the oldest until it returns false.
    template <class Visit>
    void newest_first(Visit&& visit) {
        settle();
        for (auto place = order_.rbegin(); place != order_.rend(); ++place) {
            if (!visit(place->slot, entry(place->slot))) {
                return;
            }
        }
    }

    void clear();

  private:
    struct Record {
        char* text = nullptr;  // path, title and opened back to back
        std::uint32_t path_size = 0;
        std::uint32_t title_size = 0;
        std::uint32_t opened_size = 0;
        std::uint32_t capacity = 0;
        rfc3339::Instant at;
        std::uint64_t rank = 0;
        bool placed = false;  // `order_` holds its current key
        bool queued = false;  // in `pending_`, to be placed
    };

    // A record's key as it stands in the sorted order; oldest first. Packed by hand (the
    // slot fills the instant's padding): there is one per entry.
    struct Place {
        std::int64_t seconds = 0;
        std::uint32_t nanos = 0;
        std::uint32_t slot = 0;
        std::uint64_t rank = 0;

        Place(rfc3339::Instant at, std::uint64_t line_rank, std::uint32_t record)
            : seconds(at.seconds), nanos(at.nanos), slot(record), rank(line_rank) {}

        friend bool operator<(const Place& a, const Place& b) {
            return std::tie(a.seconds, a.nanos, a.rank) < std::tie(b.seconds, b.nanos, b.rank);
        }
    };
    static_assert(sizeof(Place) == 24);

    char* allocate_text(std::size_t size);
    void store_text(Record& record, std::string_view path, std::string_view title,
                    std::string_view opened);
    void compact_text();
    // Where the path's cell is in `index_`, or the empty cell where it would go.
    std::size_t probe(std::string_view path, std::uint32_t hash) const;
    void grow_index();
    void settle();

    std::vector<Record> records_;
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* block_free_ = nullptr;  // the unused end of the current block
    std::size_t block_left_ = 0;
    std::size_t text_live_ = 0;   // bytes of text that records point at
    std::size_t text_total_ = 0;  // bytes of text handed out, stale copies included
    // Open addressing, linear probing: (32-bit path hash << 32) | (slot + 1); 0 is empty.
    std::vector<std::uint64_t> index_;
    std::vector<Place> order_;    // oldest first
    std::vector<Place> removed_;  // places that went stale since the last settle
    std::vector<std::uint32_t> pending_;
};

}  // namespace fenra::recent::detail
