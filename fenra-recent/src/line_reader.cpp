#include "line_reader.h"

#include <fcntl.h>

#include <cstring>

namespace fenra::recent::detail {

std::optional<ReadOnlyFile> ReadOnlyFile::open(const std::filesystem::path& path) {
    // O_NONBLOCK keeps open() from waiting for a writer when the path is a FIFO.
    os::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd) {
        return std::nullopt;
    }
    struct stat status{};
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    return ReadOnlyFile(std::move(fd), status);
}

std::optional<std::string> ReadOnlyFile::read_at(std::uint64_t offset, std::size_t size) const {
    std::string bytes(size, '\0');
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got =
            ::pread(fd_.get(), bytes.data() + done, size - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return std::nullopt;
        }
        done += static_cast<std::size_t>(got);
    }
    return bytes;
}

void LineReader::ensure_room(std::size_t& start, std::size_t& filled, std::uint64_t& base) {
    if (buffer_.empty()) {
        buffer_.resize(kBlock + kLinePadding);
    }
    if (buffer_.size() - kLinePadding - filled >= kBlock / 4) {
        return;
    }
    if (start > 0) {
        // Move the unfinished line to the front; the lines before it were handed out.
        std::memmove(buffer_.data(), buffer_.data() + start, filled - start);
        base += start;
        filled -= start;
        start = 0;
    }
    if (buffer_.size() - kLinePadding - filled < kBlock / 2) {
        // One line fills most of the buffer: make room for more of it.
        buffer_.resize((2 * (buffer_.size() - kLinePadding)) + kLinePadding);
    }
}

}  // namespace fenra::recent::detail
