#include "line_table.h"

#include <algorithm>

namespace fenra::recent::detail {

void LineTable::expect(std::size_t log, std::size_t lines) {
    std::vector<LineRef>& held = logs_[log].refs;
    if (held.size() + lines > held.capacity()) {
        // Growing by half at least, so that many small appends stay cheap.
        held.reserve(std::max(held.size() + lines, held.capacity() + held.capacity() / 2));
    }
}

void LineTable::settle() {
    for (std::size_t log = 0; log < kLogCount; ++log) {
        if (logs_[log].unsorted) {
            std::sort(logs_[log].refs.begin(), logs_[log].refs.end());
            logs_[log].unsorted = false;
        }
    }
}

void LineTable::clear() {
    for (Lines& lines : logs_) {
        lines.refs.clear();
        lines.unsorted = false;
    }
}

LineTable::NewestFirst::NewestFirst(LineTable& table) : table_(table) {
    for (std::size_t log = 0; log < kLogCount; ++log) {
        left_[log] = table.logs_[log].refs.size();
    }
}

LineRef* LineTable::NewestFirst::next() {
    LineRef* newest = nullptr;
    std::size_t from = kLogCount;
    for (std::size_t log = 0; log < kLogCount; ++log) {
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
