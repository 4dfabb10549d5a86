/*
 * Binds a unix stream socket to a path and optionally listens, without ever accepting. The
 * returned descriptor keeps the socket open, so the caller must hold it while clients try to
 * connect.
 */
#include <base/testing/unix_socket.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>

namespace base::testing {

std::expected<fenra::os::UniqueFd, std::string> unix_socket(const std::filesystem::path& path,
                                                            bool listening) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path and its terminating zero must both fit: on Linux `sun_path` has 108 bytes, so 107
    // is the longest path accepted.
    if (path.native().size() >= sizeof address.sun_path) {
        return std::unexpected("socket path too long: " + path.string());
    }
    std::memcpy(address.sun_path, path.c_str(), path.native().size() + 1);
    fenra::os::UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket) {
        return std::unexpected(std::string("socket: ") + std::strerror(errno));
    }
    if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return std::unexpected("bind " + path.string() + ": " + std::strerror(errno));
    }
    // Binding alone creates the address; the backlog of 8 lets a few connections complete and wait
    // though nobody accepts them.
    if (listening && ::listen(socket.get(), 8) != 0) {
        return std::unexpected("listen " + path.string() + ": " + std::strerror(errno));
    }
    return socket;
}

}  // namespace base::testing
