#pragma once

#include <base/testing/temp_dir.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace fenra::settings::testing {

// A test run under with-keyring.sh: a private session bus with an unlocked gnome-keyring,
// looked at from outside with secret-tool and gdbus, Secret Service clients other than the
// one under test. A test may point DBUS_SESSION_BUS_ADDRESS elsewhere; it is put back after.
class KeyringTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // A settings file in a directory named after a per-test application identifier, so tests
    // sharing one keyring never see each other's items.
    std::filesystem::path settings_for(const std::string& app_id);
    // The keyring's token item for `app_id` (nullopt: none).
    std::optional<std::string> item(const std::string& app_id);
    // Locks the login keyring. The wrapper gives the keyring no display, so its unlock prompt
    // cannot be shown: the keyring stays locked, as when the person dismisses the prompt.
    void lock();
    // Runs `body` as a start without a session bus would: the token store finds no Secret
    // Service while the keyring goes on running, its items kept.
    void without_keyring(const std::function<void()>& body);

    base::testing::TempDir temp;
    std::string keyring_bus;
};

}  // namespace fenra::settings::testing
