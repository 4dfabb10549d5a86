/*
 * Checks that forgetting an account deletes its four entries from the settings file and leaves the
 * other entries as they were. The test seeds a file in a temporary directory, calls forget_at on
 * it, then reads it back as plain JSON and through load_token.
 */
#include <base/testing/files.h>
#include <base/testing/temp_dir.h>
#include <fenra/account/account.h>
#include <fenra/settings/settings.h>
#include <fenra/settings/token_store.h>
#include <gtest/gtest.h>

#include <filesystem>

// Runs with DBUS_SESSION_BUS_ADDRESS pointing at nothing (see CMakeLists.txt): no Secret
// Service, so the token store falls back to the settings file.
namespace fenra::account {
namespace {

using base::testing::TempDir;
using base::testing::write_file;
using nlohmann::json;
using settings::load_token;
using settings::read_at;

class TokenFallback : public ::testing::Test {
  protected:
    void SetUp() override { std::filesystem::create_directories(path.parent_path()); }
    TempDir temp;
    // Declared after temp because its initializer uses temp, and members are initialised in
    // declaration order.
    std::filesystem::path path = temp / "com.example.app" / "settings.json";
};

TEST_F(TokenFallback, ForgetRemovesExactlyTheFourAccountKeys) {
    write_file(path, R"({"accountToken": "t", "accountState": {}, "accountCache": {},
                       "accountName": "Ada", "accountSite": "https://a.example",
                       "titlebar": "system", "ui.x": 1, "viewPrefs": [], "uiTheme": "dark"})");
    ASSERT_TRUE(forget_at(path));
    // accountSite starts like the removed keys but must survive, so deleting by prefix would fail
    // here.
    EXPECT_EQ(read_at(path), json({{"accountSite", "https://a.example"},
                                   {"titlebar", "system"},
                                   {"ui.x", 1},
                                   {"viewPrefs", json::array()},
                                   {"uiTheme", "dark"}}));
    // A missing token reads as a successful result holding nullopt.
    EXPECT_EQ(load_token(path).value(), std::nullopt);
}

}  // namespace
}  // namespace fenra::account
