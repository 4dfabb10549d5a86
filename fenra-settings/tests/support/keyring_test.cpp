/*
 * Keeps the address of the wrapper's bus in keyring_bus at set-up and puts it back into the
 * environment after the test. Tests can therefore redirect DBUS_SESSION_BUS_ADDRESS while item and
 * lock go on reaching the real keyring.
 */
#include "keyring_test.h"

#include <base/testing/unix_socket.h>

#include <cstdlib>

#include "keyring.h"

namespace fenra::settings::testing {

void KeyringTest::SetUp() {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_NE(bus, nullptr) << "run this binary through with-keyring.sh";
    keyring_bus = bus;
}

void KeyringTest::TearDown() {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", keyring_bus.c_str(), 1);
}

std::filesystem::path KeyringTest::settings_for(const std::string& app_id) {
    std::filesystem::create_directories(temp / app_id);
    return temp / app_id / "settings.json";
}

std::optional<std::string> KeyringTest::item(const std::string& app_id) {
    return keyring_item(app_id, keyring_bus);
}

void KeyringTest::without_keyring(const std::function<void()>& body) {
    const std::filesystem::path dead = temp / "dead-bus";
    std::filesystem::remove(dead);  // left by an earlier call
    // Closed at once: nobody answers.
    ASSERT_TRUE(base::testing::unix_socket(dead, /*listening=*/false).has_value());
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + dead.string()).c_str(), 1);
    // A fatal assertion inside `body` returns from `body` alone, so the address is put back in
    // that case too.
    body();
    ::setenv("DBUS_SESSION_BUS_ADDRESS", keyring_bus.c_str(), 1);
}

void KeyringTest::lock() {
    std::string output;
    ASSERT_TRUE(lock_keyring(keyring_bus, &output)) << output;
}

}  // namespace fenra::settings::testing
