/*
 * Decides from environment variables and one stat call, without connecting, whether a session bus
 * is named; when none is, it writes a marker address into the process's own environment that later
 * checks read as no bus.
 */
#include <fenra/settings/session_bus.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

namespace fenra::settings {

bool session_bus_named(const os::EnvLookup& env) {
    if (const auto address = env("DBUS_SESSION_BUS_ADDRESS"); address && !address->empty()) {
        return *address != kNoSessionBus;
    }
    const auto runtime = env("XDG_RUNTIME_DIR");
    if (!runtime || runtime->empty()) {
        return false;
    }
    // Without an address, only a socket at this path counts; a plain file there does not.
    const std::string socket = *runtime + "/bus";
    struct stat found{};
    return ::stat(socket.c_str(), &found) == 0 && S_ISSOCK(found.st_mode);
}

void refuse_session_bus_autolaunch() {
    // What it reads is what it changes: the process's own environment.
    if (!session_bus_named(os::process_env)) {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", kNoSessionBus, 1);
    }
}

}  // namespace fenra::settings
