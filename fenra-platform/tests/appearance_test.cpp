// appearance() read from the environment and real kwinrc files, in a process where GTK has no
// display (so only the desktop variable and KWin's file count).
#include <base/testing/env.h>
#include <base/testing/files.h>
#include <base/testing/temp_dir.h>
#include <fenra/platform/caption.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

using base::testing::write_file;
using namespace fenra::platform::caption;
namespace fs = std::filesystem;

namespace {

// Drives appearance() and corner_radius() end to end by arranging a session and comparing the
// record that comes back. The fixture points HOME at a temporary directory and clears the other
// session variables, then each test sets the desktop name and writes the kwinrc it needs before
// making the call. Nothing is cached between calls: a test can change a variable or a file and the
// next appearance() in the same process must show it. The later tests hand in a lookup instead of
// using the process environment, and pin the JSON form.
class AppearanceFromSession : public ::testing::Test {
  protected:
    // The environment belongs to the whole process and is not put back after a test, so each test
    // depends on this reset. With XDG_CONFIG_HOME cleared, the kwinrc lookup falls to .config
    // under the temporary HOME.
    void SetUp() override {
        setenv("HOME", home_.c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_CURRENT_DESKTOP");
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
    }
    void write_kwinrc(const std::string& text) { write_file(home_ / ".config/kwinrc", text); }

    // Must stay declared before home_, which is initialised from its path; members are constructed
    // in declaration order.
    base::testing::TempDir home_dir_{"fenra-appearance"};
    const fs::path home_ = home_dir_.path();
};

// Leaves out the maximise button on purpose: it gives ":minimize,close", which cannot be mistaken
// for the default ":minimize,maximize,close", so a result shows whether the file was used.
constexpr const char* kIxRight = "[org.kde.kdecoration2]\nButtonsOnRight=IX\n";

}  // namespace

TEST_F(AppearanceFromSession, DesktopDecidesStyleRadiusAndOwnLayout) {
    // The same kwinrc is present for all the cases, so a default layout in the table means that
    // the desktop name kept KWin's file from being used, not that the file was absent.
    write_kwinrc(kIxRight);
    struct Case {
        // nullopt removes the variable altogether, which is a different state from setting it to
        // an empty string.
        std::optional<std::string> desktop;
        const char* style;
        int radius;
        const char* layout;
    } cases[] = {
        {std::nullopt, "adwaita", 8, ":minimize,maximize,close"},
        {"KDE", "breeze", 8, ":minimize,close"},
        {"kde", "breeze", 8, ":minimize,close"},
        {"Kde", "breeze", 8, ":minimize,close"},
        {"KDE5", "adwaita", 8, ":minimize,maximize,close"},
        {" KDE", "adwaita", 8, ":minimize,maximize,close"},
        {"ubuntu:GNOME", "adwaita", 12, ":minimize,maximize,close"},
        {"gnome-classic", "adwaita", 8, ":minimize,maximize,close"},
        {"Pantheon", "adwaita", 12, ":minimize,maximize,close"},
        {"FENRA", "adwaita", 8, ""},
        {"fenra:GNOME", "adwaita", 12, ""},
        {"KDE:FenraShell", "breeze", 8, ""},                    // the own desktop overrides KWin
        {"KDE\xff", "adwaita", 8, ":minimize,maximize,close"},  // not UTF-8: empty
    };
    for (const auto& c : cases) {
        if (c.desktop) {
            setenv("XDG_CURRENT_DESKTOP", c.desktop->c_str(), 1);
        } else {
            // Clears what an earlier case may have set, so the cases can be put in any order.
            unsetenv("XDG_CURRENT_DESKTOP");
        }
        const Appearance a = appearance();
        const std::string label = c.desktop.value_or("(unset)");
        EXPECT_EQ(a.platform, "linux") << label;
        EXPECT_EQ(a.style, c.style) << label;
        EXPECT_EQ(a.corner_radius, c.radius) << label;
        EXPECT_EQ(a.layout, c.layout) << label;
        EXPECT_TRUE(a.icons.empty()) << label;
        // The standalone function has to agree with the record, since both read the same session.
        EXPECT_EQ(corner_radius(), c.radius) << label;
    }
}

TEST_F(AppearanceFromSession, KwinrcIsFoundThroughXdgConfigHomeElseHome) {
    setenv("XDG_CURRENT_DESKTOP", "KDE", 1);
    // Covers CRLF line ends and a missing key together: the left side becomes "close", while the
    // unset right side takes its default of all three buttons.
    write_kwinrc("[org.kde.kdecoration2]\r\nButtonsOnLeft=X\r\n");
    EXPECT_EQ(appearance().layout, "close:minimize,maximize,close");

    // Once XDG_CONFIG_HOME is set, ~/.config is no longer looked at.
    setenv("XDG_CONFIG_HOME", (home_ / "elsewhere").c_str(), 1);
    // The new directory has no kwinrc yet. The file under HOME still asks for a close button on
    // the left, so falling back to it would give "close:minimize,maximize,close".
    EXPECT_EQ(appearance().layout, ":minimize,maximize,close");
    // Keys that are present but empty mean no buttons on that side, unlike missing keys, which
    // take the default. The result is ":" and not the default layout.
    write_file(home_ / "elsewhere/kwinrc",
               "[org.kde.kdecoration2]\nButtonsOnLeft=\nButtonsOnRight=\n");
    EXPECT_EQ(appearance().layout, ":");
}

TEST_F(AppearanceFromSession, UnreadableKwinSourcesLeaveTheDefault) {
    // The desktop stays KDE throughout, so each default below comes from the kwinrc step failing
    // and not from that step being skipped.
    setenv("XDG_CURRENT_DESKTOP", "KDE", 1);
    const std::string fallback = ":minimize,maximize,close";

    EXPECT_EQ(appearance().layout, fallback) << "no kwinrc";

    fs::create_directories(home_ / ".config/kwinrc");
    EXPECT_EQ(appearance().layout, fallback) << "kwinrc is a directory";
    // The directory has to go before write_kwinrc() can create a regular file under the same name.
    fs::remove_all(home_ / ".config/kwinrc");

    // The text before the binary tail is a valid section that would give ":close" by itself; the
    // byte 0x89 makes the whole file invalid UTF-8, and then none of it counts.
    static constexpr char kBinary[] =
        "[org.kde.kdecoration2]\nButtonsOnRight=X\n\x89PNG\r\n\x1a\n\0\0";
    // The explicit length keeps the embedded NUL bytes, where a plain C string would end at the
    // first one. The 1 taken off is the literal's own terminator.
    write_kwinrc(std::string(kBinary, sizeof kBinary - 1));
    EXPECT_EQ(appearance().layout, fallback) << "binary kwinrc";

    write_kwinrc("[Windows]\nButtonsOnRight=X\n");
    EXPECT_EQ(appearance().layout, fallback) << "keys outside the decoration section";

    // A good file is in place again, but with both HOME and XDG_CONFIG_HOME unset there is no path
    // that leads to it.
    write_kwinrc(kIxRight);
    unsetenv("HOME");
    EXPECT_EQ(appearance().layout, fallback) << "HOME unset";
}

TEST_F(AppearanceFromSession, ReadsTheSessionFromTheEnvironmentItIsGiven) {
    // The process's own session says otherwise (Pantheon, a kwinrc with only a close button):
    // only what the lookup gives can decide.
    setenv("XDG_CURRENT_DESKTOP", "Pantheon", 1);
    // A leak from the process would be visible: its radius is 12 where "nothing set" expects 8,
    // and its HOME would turn "KDE without HOME" into ":close".
    write_kwinrc("[org.kde.kdecoration2]\nButtonsOnRight=X\n");
    const base::testing::TempDir other{"fenra-appearance-other"};
    write_file(other.path() / ".config/kwinrc", kIxRight);
    write_file(other.path() / "elsewhere/kwinrc", "[org.kde.kdecoration2]\nButtonsOnLeft=X\n");
    const std::string home = other.path().string();
    const std::string elsewhere = (other.path() / "elsewhere").string();
    struct Case {
        const char* name;
        // A variable missing from the map counts as unset and must not be filled in from the
        // process.
        std::map<std::string, std::optional<std::string>> env;
        const char* style;
        int radius;
        const char* layout;
    } cases[] = {
        {"nothing set", {}, "adwaita", 8, ":minimize,maximize,close"},
        {"KDE, kwinrc under HOME",
         {{"XDG_CURRENT_DESKTOP", "KDE"}, {"HOME", home}},
         "breeze",
         8,
         ":minimize,close"},
        {"KDE, kwinrc under XDG_CONFIG_HOME",
         {{"XDG_CURRENT_DESKTOP", "KDE"}, {"HOME", home}, {"XDG_CONFIG_HOME", elsewhere}},
         "breeze",
         8,
         "close:minimize,maximize,close"},
        {"KDE without HOME",
         {{"XDG_CURRENT_DESKTOP", "KDE"}},
         "breeze",
         8,
         ":minimize,maximize,close"},
        {"GNOME",
         {{"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"}},
         "adwaita",
         12,
         ":minimize,maximize,close"},
        {"the suite's own desktop", {{"XDG_CURRENT_DESKTOP", "fenra:GNOME"}}, "adwaita", 12, ""},
    };
    for (const auto& c : cases) {
        const fenra::os::EnvLookup env = base::testing::env_of(c.env);
        const Appearance a = appearance(env);
        EXPECT_EQ(a.style, c.style) << c.name;
        EXPECT_EQ(a.corner_radius, c.radius) << c.name;
        EXPECT_EQ(a.layout, c.layout) << c.name;
        EXPECT_EQ(corner_radius(env), c.radius) << c.name;
    }
}

TEST_F(AppearanceFromSession, JsonOfASessionWithoutIconsOrLayout) {
    // Compares the exact text, so member order counts too. Without icons the member is still
    // written, as an empty object.
    EXPECT_EQ(to_json(appearance()).dump(),
              R"({"platform":"linux","style":"adwaita","layout":":minimize,maximize,close",)"
              R"("icons":{},"cornerRadius":8})");
}
