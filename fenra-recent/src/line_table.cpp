#include "line_table.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>

namespace fenra::recent::detail {
namespace {

// Asks for the whole 2 MiB stretches of a large block to be backed by huge pages where the
// system offers them: a first read of large logs otherwise takes a page fault for every
// 4 KiB of its table, which on some machines cost as much as parsing those lines.
void prefer_huge_pages(const void* data, std::size_t bytes) {
    constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t begin = (start + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t end = (start + bytes) & ~(kHugePage - 1);
    if (end > begin) {
        // Only advice: where it is refused, the table works the same.
        // The advice wants page-aligned addresses, which only integer arithmetic can make.
        ::madvise(reinterpret_cast<void*>(begin), end - begin,  // NOLINT(performance-no-int-to-ptr)
                  MADV_HUGEPAGE);
    }
}

}  // namespace

void LineTable::expect(std::size_t log, std::size_t lines) {
    std::vector<LineRef>& held = logs_[log].refs;
    if (held.size() + lines > held.capacity()) {
        // Growing by half at least, so that many small appends stay cheap.
        held.reserve(std::max(held.size() + lines, held.capacity() + (held.capacity() / 2)));
        prefer_huge_pages(held.data(), held.capacity() * sizeof(LineRef));
    }
}

void LineTable::settle() {
    for (auto& log : logs_) {
        if (log.unsorted) {
            // LineRef defines only operator<, which std::ranges::sort does not accept alone.
            // NOLINTNEXTLINE(modernize-use-ranges)
            std::sort(log.refs.begin(), log.refs.end());
            log.unsorted = false;
        }
    }
}

void LineTable::clear() {
    for (Lines& lines : logs_) {
        lines.refs.clear();
        lines.unsorted = false;
    }
}

LineTable::NewestFirst::NewestFirst(LineTable& table) : table_(table), left_(table.logs_.size()) {
    for (std::size_t log = 0; log < left_.size(); ++log) {
        left_[log] = table.logs_[log].refs.size();
    }
}

LineRef* LineTable::NewestFirst::next() {
    LineRef* newest = nullptr;
    std::size_t from = left_.size();
    for (std::size_t log = 0; log < left_.size(); ++log) {
        if (left_[log] == 0) {
            continue;
        }
        LineRef* last = &table_.logs_[log].refs[left_[log] - 1];
        if (newest == nullptr || *newest < *last) {
            newest = last;
            from = log;
        }
    }
    if (newest != nullptr) {
        --left_[from];
    }
    return newest;
}

}  // namespace fenra::recent::detail
