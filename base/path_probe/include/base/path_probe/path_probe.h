#pragma once

#include <sys/stat.h>

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

// Asking the file system about a person's documents without ever being held by it. A network
// share or FUSE mount that stops answering keeps whoever calls stat() on it waiting in the
// kernel, without end and beyond the reach of signals. So calls on such a mount are made on
// that mount's own thread, and the caller waits only a while: while the thread is still held,
// every other path on the mount is answered at once as not answering, and it is asked again
// once the thread has come back. A local disk's file system is asked on the caller's thread.
namespace fenra::path_probe {

enum class Reach : unsigned char {
    present,        // the path names something (following links)
    absent,         // it names nothing, or cannot be asked about (a NUL in it)
    not_answering,  // its file system did not answer in time
};

struct Status {
    Reach reach = Reach::absent;
    struct stat status{};  // when present
};

// How long a call waits for a mount that may stop answering.
inline constexpr std::chrono::milliseconds kAnswerWait{1000};

// stat() of `path`, following links.
Status status_of(std::string_view path, std::chrono::milliseconds wait = kAnswerWait);

// realpath() of `path`: its canonical form when it names something, otherwise the reach that
// says why not.
std::expected<std::string, Reach> canonical(std::string_view path,
                                            std::chrono::milliseconds wait = kAnswerWait);

// The mount a path lies under, as the mount table lists it, read without touching any file
// system: the longest mount point that is a prefix of the path taken lexically.
struct Mount {
    std::string point;
    std::string type;
};
Mount mount_of(std::string_view path);

// True for the file systems of local disks and of memory, which answer whenever the machine
// does; false for network shares, FUSE and anything not known.
bool answers_locally(std::string_view type);

}  // namespace fenra::path_probe
