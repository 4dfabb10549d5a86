#include "keyring_test.h"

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

void KeyringTest::lock() {
    std::string output;
    ASSERT_TRUE(lock_keyring(keyring_bus, &output)) << output;
}

}  // namespace fenra::settings::testing
