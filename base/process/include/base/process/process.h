#pragma once

// Starting programs that live on their own: the hub starts the suite's apps and the
// desktop's opener and never waits for them.

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace fenra::process {

// Starts `program` with `arguments` and lets it go. The program's argument zero is
// `program` itself; each element of `arguments` reaches it as one argument, byte for byte,
// with no shell in between. No PATH search: `program` is used as given (see find_in_path).
//
// The child inherits the caller's environment, working directory, standard input, output
// and error, and process group. Other open descriptors are not passed on. Signals blocked
// or caught by the caller are back to their defaults in the child, SIGPIPE included (GIO
// ignores it process-wide, which would leak into every program started from here).
//
// Returns once the program is running or has failed to start; the failure is the errno
// value that fork or exec gave ("Permission denied", "No such file or directory"...), or
// EINVAL for an argument with a NUL byte in it. The program is never waited for and never
// becomes a zombie of the caller: an intermediate child starts it and exits at once, the
// caller reaps that intermediate child before returning, and the program is re-parented
// to init (or to the nearest subreaper), which reaps it when it ends.
//
// Safe to call from any thread. The calling thread has every signal blocked for the
// short moment of the first fork.
std::expected<void, int> spawn_detached(const std::filesystem::path& program,
                                        std::span<const std::string> arguments);

// Looks `name` up the way a shell does with the value of PATH: each entry in order (an
// empty entry is the working directory), the first regular file that the caller may
// execute. A name containing a slash is not searched for and is answered as it is.
// Fails with ENOENT when nothing was found, or EACCES when files of that name exist but
// none may be executed, so the caller can report what exec would have reported.
std::expected<std::filesystem::path, int> find_in_path(std::string_view name,
                                                       std::string_view path_value);

}  // namespace fenra::process
