// A network share that stopped answering, for the end-to-end tests: mounts a FUSE file system
// whose requests are never read over the folder named by its one argument, prints "ready",
// and holds it until its standard input closes. Then it ends the connection, which wakes
// whoever was held with an error, and detaches the mount.
#include <base/testing/dead_share.h>
#include <unistd.h>

#include <array>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: dead_share <empty folder>\n", stderr);
        return 2;
    }
    auto share = base::testing::DeadShare::mount(argv[1]);
    if (!share) {
        std::fprintf(stderr, "dead_share: %s\n", share.error().c_str());
        return 1;
    }
    std::puts("ready");
    std::fflush(stdout);
    std::array<char, 64> ignored{};
    while (::read(STDIN_FILENO, ignored.data(), ignored.size()) > 0) {
    }
    share->release();
    return 0;
}
