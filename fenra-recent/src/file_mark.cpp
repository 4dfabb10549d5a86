/*
 * Recognises a log that is still the one read before, so that reading can go on after the last
 * complete line instead of from the start. look_at compares one stat with the mark, continues
 * checks the opened file against the remembered bytes, and note_read stores the new state once
 * reading is done.
 */
#include "file_mark.h"

#include <algorithm>

namespace fenra::recent::detail {
namespace {

// How many bytes at each end of the parsed part of a log are kept to recognise it.
constexpr std::size_t kPrintSize = 64;

bool same_time(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

Look look_at(const FileMark& mark, const std::filesystem::path& file) {
    struct stat status{};
    if (::stat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return mark.present ? Look::reset : Look::same;
    }
    if (!mark.present) {
        return Look::grown;
    }
    if (!mark.recognisable || status.st_dev != mark.device || status.st_ino != mark.inode ||
        static_cast<std::uint64_t>(status.st_size) < mark.parsed) {
        return Look::reset;
    }
    // The change time is compared too, because a program can set the modification time back.
    if (static_cast<std::uint64_t>(status.st_size) == mark.size &&
        same_time(status.st_mtim, mark.modified) && same_time(status.st_ctim, mark.changed)) {
        return Look::same;
    }
    return Look::grown;
}

bool continues(const FileMark& mark, const ReadOnlyFile& file) {
    const struct stat& status = file.status();
    // Repeated on the open file, which may not be the one look_at saw under this path.
    if (status.st_dev != mark.device || status.st_ino != mark.inode ||
        static_cast<std::uint64_t>(status.st_size) < mark.parsed) {
        return false;
    }
    // A failed read equals neither string and so counts as a mismatch.
    return file.read_at(0, mark.head.size()) == mark.head &&
           file.read_at(mark.parsed - mark.last.size(), mark.last.size()) == mark.last;
}

void note_read(FileMark& mark, const ReadOnlyFile& file, const LineReader::Outcome& outcome) {
    const struct stat& status = file.status();
    // Must be worked out before `parsed` is overwritten below.
    const bool moved_on = outcome.after_last_feed != mark.parsed;
    mark.present = true;
    mark.device = status.st_dev;
    mark.inode = status.st_ino;
    mark.modified = status.st_mtim;
    mark.changed = status.st_ctim;
    mark.size = outcome.end;
    mark.parsed = outcome.after_last_feed;
    // The head is retaken until it is full: 40 bytes after parsing 40, 64 after parsing 100, then
    // fixed.
    if (mark.head.size() < kPrintSize && mark.head.size() < mark.parsed) {
        const auto head = file.read_at(0, std::min<std::uint64_t>(kPrintSize, mark.parsed));
        mark.recognisable = mark.recognisable && head.has_value();
        mark.head = head.value_or("");
    }
    if (moved_on) {
        // With 100 bytes parsed this reads offsets 36 to 99; with 40, it reads 0 to 39.
        const std::size_t size = std::min<std::uint64_t>(kPrintSize, mark.parsed);
        const auto last = file.read_at(mark.parsed - size, size);
        mark.recognisable = mark.recognisable && last.has_value();
        mark.last = last.value_or("");
    }
}

}  // namespace fenra::recent::detail
