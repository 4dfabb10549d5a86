#pragma once

#include <base/os/unique_fd.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace fenra::recent::detail {

// Bytes that must stay readable after every line handed out, for simdjson's vector loads.
inline constexpr std::size_t kLinePadding = 64;

// A regular file opened for reading; closed on destruction. Anything else (a folder, a
// pipe, a device) is refused, so a log that is a FIFO can never block the reader.
class ReadOnlyFile {
  public:
    static std::optional<ReadOnlyFile> open(const std::filesystem::path& path);

    ReadOnlyFile(ReadOnlyFile&&) noexcept = default;
    ReadOnlyFile& operator=(ReadOnlyFile&&) = delete;
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ~ReadOnlyFile() = default;

    [[nodiscard]] int fd() const { return fd_.get(); }
    // fstat of the open file, taken when it was opened.
    [[nodiscard]] const struct stat& status() const { return status_; }

    // Reads exactly `size` bytes at `offset`, or fails.
    [[nodiscard]] std::optional<std::string> read_at(std::uint64_t offset, std::size_t size) const;

  private:
    ReadOnlyFile(os::UniqueFd fd, const struct stat& status)
        : fd_(std::move(fd)), status_(status) {}

    os::UniqueFd fd_;
    struct stat status_;
};

// Splits a file into lines from a byte offset to its end, reading it in blocks so that a
// large log never sits in memory whole. Keep one reader around to reuse its buffer.
class LineReader {
  public:
    struct Outcome {
        std::uint64_t after_last_feed = 0;  // file offset just past the last line feed
        std::uint64_t end = 0;              // file offset where reading stopped
        bool failed = false;                // a read error cut the file short
        // The reader's buffer still holds the bytes from here to after_last_feed (see held).
        std::uint64_t held_from = 0;
    };

    // The last bytes of complete lines the last read went through, from outcome.held_from to
    // outcome.after_last_feed; valid until the next read.
    [[nodiscard]] const char* held() const { return buffer_.data(); }

    // Calls on_line(line, offset) for each line ended by a line feed and on_tail(line,
    // offset) for bytes after the last one, if any; `offset` is where the line starts in the
    // file. One carriage return ending a line is removed. Each view lives until its callback
    // returns and is followed by kLinePadding readable bytes.
    template <class OnLine, class OnTail>
    Outcome read(int fd, std::uint64_t offset, OnLine&& on_line, OnTail&& on_tail);

    // As read, but calls on_lines(lines, offset) for runs of whole lines, each run ending
    // with a line feed and followed by kLinePadding readable bytes; `offset` is where the run
    // starts in the file. The view lives until on_lines returns.
    template <class OnLines, class OnTail>
    Outcome read_runs(int fd, std::uint64_t offset, OnLines&& on_lines, OnTail&& on_tail);

  private:
    static std::string_view without_carriage_return(const char* begin, const char* end) {
        if (end != begin && end[-1] == '\r') {
            --end;
        }
        return {begin, static_cast<std::size_t>(end - begin)};
    }

    void ensure_room(std::size_t& start, std::size_t& filled, std::uint64_t& base);

    static constexpr std::size_t kBlock = 1 << 20;
    std::vector<char> buffer_;
};

template <class OnLine, class OnTail>
LineReader::Outcome LineReader::read(int fd, std::uint64_t offset, OnLine&& on_line,
                                     OnTail&& on_tail) {
    return read_runs(
        fd, offset,
        [&](std::string_view lines, std::uint64_t at) {
            const char* start = lines.data();
            const char* const stop = start + lines.size();
            while (const void* found =
                       std::memchr(start, '\n', static_cast<std::size_t>(stop - start))) {
                const char* feed = static_cast<const char*>(found);
                on_line(without_carriage_return(start, feed),
                        at + static_cast<std::uint64_t>(start - lines.data()));
                start = feed + 1;
            }
        },
        on_tail);
}

template <class OnLines, class OnTail>
LineReader::Outcome LineReader::read_runs(int fd, std::uint64_t offset, OnLines&& on_lines,
                                          OnTail&& on_tail) {
    Outcome outcome;
    std::uint64_t base = offset;  // file offset of buffer_[0]
    std::size_t start = 0;        // start of the line not yet handed out
    std::size_t filled = 0;
    for (;;) {
        ensure_room(start, filled, base);
        const std::size_t room = buffer_.size() - kLinePadding - filled;
        const ssize_t got =
            ::pread(fd, buffer_.data() + filled, room, static_cast<off_t>(base + filled));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            outcome.failed = true;
            break;
        }
        if (got == 0) {
            break;
        }
        const char* const scan = buffer_.data() + filled;
        filled += static_cast<std::size_t>(got);
        if (const void* found = ::memrchr(scan, '\n', static_cast<std::size_t>(got))) {
            const std::size_t after =
                static_cast<std::size_t>(static_cast<const char*>(found) - buffer_.data()) + 1;
            on_lines(std::string_view(buffer_.data() + start, after - start), base + start);
            start = after;
        }
    }
    outcome.after_last_feed = base + start;
    outcome.end = base + filled;
    outcome.held_from = base;
    if (!outcome.failed && filled > start) {
        on_tail(without_carriage_return(buffer_.data() + start, buffer_.data() + filled),
                base + start);
    }
    // A very long line grew the buffer; do not keep that memory for the next read.
    if (buffer_.size() > 4 * (kBlock + kLinePadding)) {
        std::vector<char>().swap(buffer_);
        outcome.held_from = outcome.after_last_feed;
    }
    return outcome;
}

}  // namespace fenra::recent::detail
