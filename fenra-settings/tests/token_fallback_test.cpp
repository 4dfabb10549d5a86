/*
 * Checks how tokens are stored, loaded and cleared when only the settings file can hold them. The
 * fixture first makes sure that no session bus is within reach, then creates the application's
 * directory under a temporary one; the tests write the file by hand or through store_token and
 * compare what load_token returns.
 */
#include <base/testing/files.h>
#include <base/testing/temp_dir.h>
#include <fenra/settings/settings.h>
#include <fenra/settings/token_store.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/no_session_bus.h"

// Runs with DBUS_SESSION_BUS_ADDRESS pointing at nothing (see CMakeLists.txt): no Secret
// Service, so the token store falls back to the settings file.
namespace fenra::settings {
namespace {

using base::testing::mode_of;
using base::testing::read_file;
using base::testing::TempDir;
using base::testing::write_file;
using nlohmann::json;

class TokenFallback : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no token call is made with
        // a real bus address.
        ASSERT_NO_FATAL_FAILURE(testing::assert_session_bus_points_nowhere());
        std::filesystem::create_directories(path.parent_path());
    }
    TempDir temp;
    std::filesystem::path path = temp / "com.example.app" / "settings.json";
};

TEST_F(TokenFallback, StoreWritesTheKeyInAPrivateFileAndLoadReadsItBack) {
    write_file(path, R"({"titlebar": "system"})");
    // A file without the key is a successful load that holds no token, not an error.
    EXPECT_EQ(load_token(path).value(), std::nullopt);
    ASSERT_TRUE(store_token(path, "tok-1"));
    EXPECT_EQ(read_at(path), json({{"accountToken", "tok-1"}, {"titlebar", "system"}}));
    EXPECT_EQ(mode_of(path), 0600U);
    EXPECT_EQ(load_token(path).value(), "tok-1");
    // Without a Secret Service, clearing has nothing to delete and is no error.
    EXPECT_TRUE(clear_token(path));
    EXPECT_EQ(load_token(path).value(), "tok-1")
        << "the key itself is removed by account::forget_at";
}

TEST_F(TokenFallback, StoringRemovesTheWritesThatNeverFinished) {
    // The leftover sits beside the settings file and starts with its name; its content is
    // deliberately cut short, with no closing brace.
    write_file(path.parent_path() / "settings.json.4242-7.part", R"({"accountToken": "old")");
    ASSERT_TRUE(store_token(path, "tok-new"));
    for (const auto& entry : std::filesystem::directory_iterator(path.parent_path())) {
        EXPECT_FALSE(entry.path().string().ends_with(".part")) << entry.path();
    }
    EXPECT_EQ(load_token(path).value(), "tok-new");
}

TEST_F(TokenFallback, OnlyANonEmptyStringCountsAsAToken) {
    // The last case is valid JSON whose root is an array, so there is no key to look up at all.
    for (const char* stored :
         {R"({"accountToken": ""})", R"({"accountToken": 42})", R"({"accountToken": null})",
          R"({"accountToken": ["t"]})", "[\"t\"]"}) {
        write_file(path, stored);
        EXPECT_EQ(load_token(path).value(), std::nullopt) << stored;
    }
}

}  // namespace
}  // namespace fenra::settings
