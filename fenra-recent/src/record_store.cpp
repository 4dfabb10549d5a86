/*
 * Keeps the newest line offered for each path, together with an ordering of those lines by time
 * that is brought up to date only when asked for. offer() finds or creates a path's record through
 * a hash index of slots, copies the texts into shared blocks and queues the slot; settle() then
 * works the queued slots into the sorted order. Until settle() runs, the order still carries the
 * old keys of replaced records, which are noted so that they can be found and dropped. A slot
 * stays valid until clear(), as records are not removed one by one.
 */
#include "record_store.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <tuple>

namespace fenra::recent::detail {
namespace {

constexpr std::size_t kBlockSize = std::size_t{1} << 20;
constexpr std::uint64_t kSlotMask = 0xffff'ffff;

// Folds the high half of the hash into the low one, because an index cell has only 32 bits for it.
// Different paths may share a result, so a match still needs the paths compared.
std::uint32_t hash_of(std::string_view path) {
    const std::size_t hash = std::hash<std::string_view>{}(path);
    return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}

}  // namespace

// The views point into the text blocks, so a later offer() may overwrite or free what they show.
// The slot is not checked here.
RecordStore::Entry RecordStore::entry(std::uint32_t slot) const {
    const Record& record = records_[slot];
    const char* text = record.text;
    return Entry{{text, record.path_size},
                 {text + record.path_size, record.title_size},
                 {text + record.path_size + record.title_size, record.opened_size},
                 record.at,
                 record.rank};
}

// Needs a non-empty index whose size is a power of two, so that the mask wraps the search from the
// last cell to the first. The loop ends only at a match or an empty cell; offer() leaves at least
// half the cells empty.
std::size_t RecordStore::probe(std::string_view path, std::uint32_t hash) const {
    const std::size_t mask = index_.size() - 1;
    for (std::size_t cell = hash & mask;; cell = (cell + 1) & mask) {
        const std::uint64_t value = index_[cell];
        if (value == 0) {
            return cell;
        }
        if ((value >> 32) == hash) {
            const Record& record = records_[(value & kSlotMask) - 1];
            if (std::string_view(record.text, record.path_size) == path) {
                return cell;
            }
        }
    }
}

std::optional<std::uint32_t> RecordStore::slot_of(std::string_view path) const {
    if (index_.empty()) {
        return std::nullopt;
    }
    const std::uint64_t value = index_[probe(path, hash_of(path))];
    if (value == 0) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>((value & kSlotMask) - 1);
}

void RecordStore::offer(const Entry& line) {
    // Grown before probing, since growing moves the cells. With 1024 cells, 512 records fit: the
    // next offer finds 513 * 2 > 1024 and doubles the index, even if its path is already held.
    if ((records_.size() + 1) * 2 > index_.size()) {
        grow_index();
    }
    const std::uint32_t hash = hash_of(line.path);
    const std::size_t cell = probe(line.path, hash);
    if (index_[cell] == 0) {
        const auto slot = static_cast<std::uint32_t>(records_.size());
        Record& record = records_.emplace_back();
        store_text(record, line.path, line.title, line.opened);
        record.at = line.at;
        record.rank = line.rank;
        record.queued = true;
        pending_.push_back(slot);
        // Slot 0 with hash 0 is stored as 1, so a used cell cannot look empty.
        index_[cell] = (std::uint64_t{hash} << 32) | (slot + 1);
        return;
    }

    const auto slot = static_cast<std::uint32_t>((index_[cell] & kSlotMask) - 1);
    Record& record = records_[slot];
    // An equal time and rank loses too, so offering the same line twice changes nothing.
    if (std::tie(line.at, line.rank) <= std::tie(record.at, record.rank)) {
        return;
    }
    // The old key is noted before it is overwritten below, as settle() finds the stale place by
    // it. A record replaced twice between settles is noted only once: its middle key never reached
    // the order.
    if (record.placed) {
        removed_.push_back(Place{record.at, record.rank, slot});
        record.placed = false;
    }
    if (!record.queued) {
        record.queued = true;
        pending_.push_back(slot);
    }
    record.at = line.at;
    record.rank = line.rank;
    // The path stays put and only what follows it is rewritten. With a capacity of 70 and a path
    // of 20, any title and time of up to 50 bytes together fit, and the capacity stays 70 after a
    // shorter one.
    if (record.path_size + line.title.size() + line.opened.size() <= record.capacity) {
        std::memcpy(record.text + record.path_size, line.title.data(), line.title.size());
        std::memcpy(record.text + record.path_size + line.title.size(), line.opened.data(),
                    line.opened.size());
        record.title_size = static_cast<std::uint32_t>(line.title.size());
        record.opened_size = static_cast<std::uint32_t>(line.opened.size());
        return;
    }
    // The old text stays where it is until the next compaction, so its path can be copied.
    text_live_ -= record.capacity;
    store_text(record, std::string_view(record.text, record.path_size), line.title, line.opened);
    // With 3 MiB live, this waits until more than 7 MiB have been handed out; the extra block
    // spares a small store frequent compactions.
    if (text_total_ > 2 * text_live_ + kBlockSize) {
        compact_text();
    }
}

char* RecordStore::allocate_text(std::size_t size) {
    // An empty text still takes a byte, so that even a first request opens a block instead of
    // returning null.
    size = std::max<std::size_t>(size, 1);
    text_total_ += size;
    // A text over 256 KiB gets its own block and leaves the current one in use. A smaller one that
    // does not fit abandons the current block's rest, which is thus under 256 KiB.
    if (size > kBlockSize / 4) {
        return blocks_.emplace_back(std::make_unique_for_overwrite<char[]>(size)).get();
    }
    if (size > block_left_) {
        block_free_ =
            blocks_.emplace_back(std::make_unique_for_overwrite<char[]>(kBlockSize)).get();
        block_left_ = kBlockSize;
    }
    char* text = block_free_;
    block_free_ += size;
    block_left_ -= size;
    return text;
}

void RecordStore::store_text(Record& record, std::string_view path, std::string_view title,
                             std::string_view opened) {
    const std::size_t size = path.size() + title.size() + opened.size();
    char* text = allocate_text(size);
    std::memcpy(text, path.data(), path.size());
    std::memcpy(text + path.size(), title.data(), title.size());
    std::memcpy(text + path.size() + title.size(), opened.data(), opened.size());
    record.text = text;
    record.path_size = static_cast<std::uint32_t>(path.size());
    record.title_size = static_cast<std::uint32_t>(title.size());
    record.opened_size = static_cast<std::uint32_t>(opened.size());
    record.capacity = static_cast<std::uint32_t>(size);
    text_live_ += size;
}

// Copies the texts still in use to new blocks and frees the old ones, which hold mostly
// titles and times that newer lines replaced.
void RecordStore::compact_text() {
    // Held until the function returns, because the entries copied below still point into these
    // blocks.
    const auto old_blocks = std::move(blocks_);
    blocks_.clear();
    block_free_ = nullptr;
    block_left_ = 0;
    text_live_ = 0;
    text_total_ = 0;
    for (std::uint32_t slot = 0; slot < records_.size(); ++slot) {
        const Entry held = entry(slot);
        store_text(records_[slot], held.path, held.title, held.opened);
    }
}

void RecordStore::grow_index() {
    std::vector<std::uint64_t> old = std::move(index_);
    index_.assign(std::max<std::size_t>(1024, old.size() * 2), 0);
    const std::size_t mask = index_.size() - 1;
    for (const std::uint64_t value : old) {
        if (value == 0) {
            continue;
        }
        // The stored hash is enough to place a cell again; no paths are compared, since each is
        // held once.
        std::size_t cell = (value >> 32) & mask;
        while (index_[cell] != 0) {
            cell = (cell + 1) & mask;
        }
        index_[cell] = value;
    }
}

void RecordStore::settle() {
    if (pending_.empty()) {
        return;
    }
    // With 1000 places, 250 pending slots are merged and 251 cause a full sort. Below four places,
    // any change does.
    if (pending_.size() > order_.size() / 4) {
        // Much changed (a first read, say): sorting everything is cheaper.
        order_.clear();
        order_.reserve(records_.size());
        for (std::uint32_t slot = 0; slot < records_.size(); ++slot) {
            Record& record = records_[slot];
            record.queued = false;
            record.placed = true;
            order_.push_back(Place{record.at, record.rank, slot});
        }
        std::sort(order_.begin(), order_.end());
        pending_.clear();
        removed_.clear();
        return;
    }

    std::vector<Place> added;
    added.reserve(pending_.size());
    for (const std::uint32_t slot : pending_) {
        Record& record = records_[slot];
        record.queued = false;
        record.placed = true;
        added.push_back(Place{record.at, record.rank, slot});
    }
    pending_.clear();
    std::sort(added.begin(), added.end());
    std::sort(removed_.begin(), removed_.end());

    // Lines are mostly appended with the newest times, so the change sits at the end of the
    // order: everything before the first stale or new place is left where it is.
    auto first = std::upper_bound(order_.begin(), order_.end(), added.front());
    if (!removed_.empty()) {
        first = std::min(first, std::lower_bound(order_.begin(), order_.end(), removed_.front()));
    }
    // For times 10, 20, 30, 40 with 30 replaced by 50, the tail is 30 and 40; dropping 30 and
    // merging 50 gives 10, 20, 40, 50.
    std::vector<Place> tail(first, order_.end());
    order_.erase(first, order_.end());
    auto stale = removed_.begin();
    // Both lists are sorted, so one cursor passes over the stale places once. Places match on time
    // and rank, not slot, which relies on records not sharing both.
    std::erase_if(tail, [&](const Place& place) {
        while (stale != removed_.end() && *stale < place) {
            ++stale;
        }
        return stale != removed_.end() && !(place < *stale);
    });
    std::merge(tail.begin(), tail.end(), added.begin(), added.end(), std::back_inserter(order_));
    removed_.clear();
}

void RecordStore::clear() {
    records_.clear();
    blocks_.clear();
    block_free_ = nullptr;
    block_left_ = 0;
    text_live_ = 0;
    text_total_ = 0;
    // Its cells name slots that are now gone; the next offer() starts again with 1024 cells.
    index_.clear();
    order_.clear();
    removed_.clear();
    pending_.clear();
}

}  // namespace fenra::recent::detail
