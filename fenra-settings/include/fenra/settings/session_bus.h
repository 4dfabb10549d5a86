#pragma once

// Whether this process has a D-Bus session bus at all.
//
// With neither a bus address nor the bus socket in the runtime directory, GLib and libdbus
// do not give up: on an X display they autolaunch a bus of their own (dbus-launch), which
// then starts a keyring and the accessibility bus, all outliving the process, and a keyring
// call waits on it. Such a session has no Secret Service; nothing is launched to find that
// out.

#include <base/os/environment.h>

namespace fenra::settings {

// The address that makes GLib and libdbus fail to connect at once instead of autolaunching.
inline constexpr const char* kNoSessionBus = "disabled:";

// True when DBUS_SESSION_BUS_ADDRESS (read through `env`) is set, not empty and not
// kNoSessionBus, or, failing that, $XDG_RUNTIME_DIR/bus is a socket (where both libraries
// look next).
bool session_bus_named(const os::EnvLookup& env = os::process_env);

// Sets DBUS_SESSION_BUS_ADDRESS to kNoSessionBus when no session bus is named. It changes
// the environment: call it while the process has one thread, before GTK starts.
void refuse_session_bus_autolaunch();

}  // namespace fenra::settings
