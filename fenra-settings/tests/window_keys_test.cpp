/*
 * Checks which settings the window may read and write, first as plain questions about key names,
 * then through window_get and window_set on a real settings file. The fixture gives the App an
 * environment lookup of its own, so its configuration directory is the temporary one and file()
 * names the settings file the calls work on.
 */
#include <base/testing/files.h>
#include <base/testing/temp_dir.h>
#include <fenra/settings/window_keys.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fenra::settings {
namespace {

using base::testing::TempDir;
using base::testing::write_file;

struct KeyCase {
    std::string key;
    bool read;
    bool write;
};

TEST(WindowKeys, AllowListInBothDirections) {
    // accountSite is the one key that differs by direction: readable, not writable. After "ui." up
    // to 64 characters are accepted, so the 64 x's pass and 65 fail. The key with an embedded zero
    // byte is built with an explicit length of 6; otherwise the string would end at "ui.a", which
    // is allowed.
    const KeyCase cases[] = {
        {"accountToken", false, false},
        {"accountSite", true, false},
        {"accountState", true, true},
        {"accountCache", true, true},
        {"accountName", true, true},
        {"titlebar", true, true},
        {"uiTheme", true, true},
        {"viewPrefs", true, true},
        {"ui.a", true, true},
        {"ui.Panel-width_2.left", true, true},
        {"ui." + std::string(64, 'x'), true, true},
        {"ui." + std::string(65, 'x'), false, false},
        {"ui.", false, false},
        {"ui", false, false},
        {"UI.a", false, false},
        {"Ui.a", false, false},
        {"ui.a b", false, false},
        {"ui.é", false, false},
        {"ui.a/b", false, false},
        {"ui.a\n", false, false},
        {std::string("ui.a\0b", 6), false, false},
        {"Titlebar", false, false},
        {"titlebar ", false, false},
        {"accounttoken", false, false},
        {"", false, false},
        {"__proto__", false, false},
    };
    for (const KeyCase& c : cases) {
        EXPECT_EQ(window_may_read(c.key), c.read) << c.key;
        EXPECT_EQ(window_may_write(c.key), c.write) << c.key;
    }
}

class WindowSettings : public ::testing::Test {
  protected:
    // Declared before `app`, whose lookup function reads it, so it is there from the first call on
    // and outlives `app`.
    TempDir temp;
    App app{"com.example.app", [this](std::string_view name) -> std::optional<std::string> {
                if (name == "XDG_CONFIG_HOME") {
                    return temp.path().string();
                }
                return std::nullopt;
            }};
    [[nodiscard]] std::filesystem::path file() const {
        return temp / "com.example.app" / "settings.json";
    }
};

TEST_F(WindowSettings, RefusedKeysAreNeitherReadNorWritten) {
    std::filesystem::create_directories(file().parent_path());
    // Written straight to the file, since window_set would refuse both keys.
    write_file(file(), R"({"accountToken": "secret-token", "accountSite": "https://a.example"})");
    const auto token = window_get(app, "accountToken");
    ASSERT_FALSE(token.has_value());
    EXPECT_EQ(token.error(), "That setting is not available to the window.");

    // One key that may not even be read, one that may only be read, and one refused for its
    // upper-case prefix: all get the same message.
    for (const char* key : {"accountToken", "accountSite", "UI.theme"}) {
        const auto written = window_set(app, key, "changed");
        ASSERT_FALSE(written.has_value()) << key;
        EXPECT_EQ(written.error(), "That setting is not available to the window.");
    }
    // The whole document is compared, so a changed value and an added "UI.theme" would both be
    // noticed.
    EXPECT_EQ(read_at(file()),
              nlohmann::json::parse(
                  R"({"accountToken": "secret-token", "accountSite": "https://a.example"})"));
    EXPECT_EQ(window_get(app, "accountSite").value(), "https://a.example");
}

TEST_F(WindowSettings, AllowedKeysRoundTrip) {
    // A setting that was never stored reads as JSON null, not as an error.
    EXPECT_EQ(window_get(app, "titlebar").value(), nullptr);
    ASSERT_TRUE(window_set(app, "titlebar", "system"));
    ASSERT_TRUE(window_set(app, "ui.sidebar", nlohmann::json{{"width", 240}}));
    EXPECT_EQ(window_get(app, "titlebar").value(), "system");
    EXPECT_EQ(window_get(app, "ui.sidebar").value(), nlohmann::json({{"width", 240}}));
    // Storing null brings the setting back to what a reader sees when it was never set.
    ASSERT_TRUE(window_set(app, "titlebar", nullptr));
    EXPECT_EQ(window_get(app, "titlebar").value(), nullptr);
}

}  // namespace
}  // namespace fenra::settings
