#include "line_table.h"

#include <algorithm>

namespace fenra::recent::detail {

void LineTable::expect(std::size_t log, std::size_t lines) {
    std::vector<LineRef>& held = logs_[log];
    if (held.size() + lines > held.capacity()) {
        // Growing by half at least, so that many small appends stay cheap.
        held.reserve(std::max(held.size() + lines, held.capacity() + held.capacity() / 2));
    }
}

void LineTable::settle() {
    for (std::size_t log = 0; log < kLogCount; ++log) {
        if (unsorted_[log]) {
            std::sort(logs_[log].begin(), logs_[log].end());
            unsorted_[log] = false;
        }
    }
}

void LineTable::clear() {
    for (std::vector<LineRef>& lines : logs_) {
        lines.clear();
    }
    unsorted_ = {};
}

LineTable::NewestFirst::NewestFirst(LineTable& table) : table_(table) {
    for (std::size_t log = 0; log < kLogCount; ++log) {
        left_[log] = table.logs_[log].size();
    }
}

LineRef* LineTable::NewestFirst::next() {
    LineRef* newest = nullptr;
    std::size_t from = kLogCount;
    for (std::size_t log = 0; log < kLogCount; ++log) {
        if (left_[log] == 0) {
            continue;
        }
        LineRef* last = &table_.logs_[log][left_[log] - 1];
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
