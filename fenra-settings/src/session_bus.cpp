#include <fenra/settings/session_bus.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace fenra::settings {

bool session_bus_named() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
        const std::string_view text = address;
        if (!text.empty()) {
            return text != kNoSessionBus;
        }
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0') {
        return false;
    }
    const std::string socket = std::string(runtime) + "/bus";
    struct stat found{};
    return ::stat(socket.c_str(), &found) == 0 && S_ISSOCK(found.st_mode);
}

void refuse_session_bus_autolaunch() {
    if (!session_bus_named()) {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", kNoSessionBus, 1);
    }
}

}  // namespace fenra::settings
