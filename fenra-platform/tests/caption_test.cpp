// The pure parts of the caption: desktop tests, KWin button codes, corner insets, edge
// picking and the record's JSON.
#include <fenra/platform/caption.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace fenra::platform::caption;

// Checks the caption's calculations through tables of inputs and expected results, with no window
// or display involved. The desktop name gives a corner radius, the radius gives the pixels cut
// from each row, kwinrc text gives a button layout, and a pointer position gives a resize edge.
// The tables concentrate on boundaries: whole-name matches, missing against empty keys, and the
// exact pixel where a band ends. The last test fixes the JSON text of the record that carries the
// results.
TEST(CornerRadiusFor, TwelveOnlyWhenAWholeComponentIsARoundDesktop) {
    struct Case {
        const char* desktop;
        int radius;
    } cases[] = {
        {"", 8},       {"GNOME", 12},       {"ubuntu:GNOME", 12}, {"gnome", 12},
        {"Unity", 12}, {"pantheon", 12},    {"gnome-classic", 8}, {"GNOME-Flashback", 8},
        {"KDE", 8},    {" GNOME", 8},       {"GNOME ", 8},        {"X-Cinnamon:unity", 12},
        {"::", 8},     {"fenra:GNOME", 12}, {"GNOMEX", 8},
    };
    for (const auto& c : cases) {
        // The quotes make an empty name or a stray space visible in a failure message.
        EXPECT_EQ(corner_radius_for(c.desktop), c.radius) << '"' << c.desktop << '"';
    }
}

// The codes are translated one by one in the order given, so the user's button order survives and
// a repeated code gives a repeated button. Matching is case-sensitive: "iax" yields nothing.
TEST(KwinButtons, MapsIAXAndDropsEveryOtherCode) {
    using Names = std::vector<std::string>;
    EXPECT_EQ(kwin_layout::buttons("IAX"), (Names{"minimize", "maximize", "close"}));
    EXPECT_EQ(kwin_layout::buttons("MSHIAXBFLN_"), (Names{"minimize", "maximize", "close"}));
    EXPECT_EQ(kwin_layout::buttons("XIA"), (Names{"close", "minimize", "maximize"}));
    EXPECT_EQ(kwin_layout::buttons("XX"), (Names{"close", "close"}));
    EXPECT_EQ(kwin_layout::buttons("iax"), Names{});
    EXPECT_EQ(kwin_layout::buttons(""), Names{});
}

TEST(KwinLayout, ReadsTheDecorationSectionOnly) {
    // Begins with a NUL byte, so its length has to come from sizeof; read as a C string it would
    // be empty and would test the wrong thing.
    static constexpr char kBinary[] = "\x00\x01[org.kde.kdecoration2]\x00\nButtonsOnRight=X\n";
    struct Case {
        const char* name;
        std::string text;
        // nullopt means the text says nothing usable about buttons, so the caller can keep its own
        // default. That differs from ":", a valid layout with no buttons on either side.
        std::optional<std::string> layout;
    } cases[] = {
        {"both keys", "[org.kde.kdecoration2]\nButtonsOnLeft=MS\nButtonsOnRight=HIAX\n",
         ":minimize,maximize,close"},
        {"left only takes the right default", "[org.kde.kdecoration2]\nButtonsOnLeft=X\n",
         "close:minimize,maximize,close"},
        {"right only takes the left default", "[org.kde.kdecoration2]\nButtonsOnRight=IX\n",
         ":minimize,close"},
        {"left XIA", "[org.kde.kdecoration2]\nButtonsOnLeft=XIA\n",
         "close,minimize,maximize:minimize,maximize,close"},
        {"both empty", "[org.kde.kdecoration2]\nButtonsOnLeft=\nButtonsOnRight=\n", ":"},
        {"keys in another section", "[Windows]\nButtonsOnLeft=X\nButtonsOnRight=I\n", std::nullopt},
        {"keys before any section", "ButtonsOnLeft=X\n[org.kde.kdecoration2]\nTheme=Breeze\n",
         std::nullopt},
        {"a later section ends it",
         "[org.kde.kdecoration2]\nButtonsOnLeft=X\n[Other]\nButtonsOnRight=I\n",
         "close:minimize,maximize,close"},
        {"the section again",
         "[org.kde.kdecoration2]\n[x]\n[org.kde.kdecoration2]\nButtonsOnRight=X", ":close"},
        {"a later line wins", "[org.kde.kdecoration2]\nButtonsOnRight=X\nButtonsOnRight=IA\n",
         ":minimize,maximize"},
        {"indented line", "[org.kde.kdecoration2]\n    ButtonsOnRight=IX  \n", ":minimize,close"},
        {"indented header", "  [org.kde.kdecoration2]\t\nButtonsOnRight=X\n", ":close"},
        {"spaces around =", "[org.kde.kdecoration2]\nButtonsOnRight = IX\n", std::nullopt},
        {"header in other case", "[Org.KDE.kdecoration2]\nButtonsOnRight=X\n", std::nullopt},
        {"CRLF", "[org.kde.kdecoration2]\r\nButtonsOnLeft=X\r\nButtonsOnRight=IA\r\n",
         "close:minimize,maximize"},
        {"no-break space is white space",
         "[org.kde.kdecoration2]\n\xC2\xA0"
         "ButtonsOnRight=X\xC2\xA0\n",
         ":close"},
        {"not UTF-8", "[org.kde.kdecoration2]\nButtonsOnRight=X\n\xff\xfe\n", std::nullopt},
        {"binary", std::string(kBinary, sizeof kBinary - 1), std::nullopt},
        {"empty", "", std::nullopt},
    };
    // The section may be left and entered again, and within it the last value of a key wins. White
    // space around a whole line is dropped, but "ButtonsOnRight = IX" does not match because the
    // space belongs to the key.
    for (const auto& c : cases) {
        EXPECT_EQ(kwin_layout::layout_from_kwinrc(c.text), c.layout) << c.name;
    }
}

TEST(RowInsets, FollowTheCircleAtEachRowsMiddle) {
    // Each entry is the radius minus the half-width of the circle at the row's middle, rounded.
    // For radius 8 the top row lies 7.5 above the centre: 8 - sqrt(64 - 56.25) is about 5.2, so 5.
    // The fifth row gives about 0.8, so 1.
    EXPECT_EQ(round_window::row_insets(8), (std::vector<int>{5, 3, 2, 1, 1, 0, 0, 0}));
    EXPECT_EQ(round_window::row_insets(12), (std::vector<int>{9, 6, 5, 4, 3, 2, 1, 1, 1, 0, 0, 0}));
    // There is one entry per row of the corner, so radius 0 gives an empty list and callers must
    // not index it.
    EXPECT_EQ(round_window::row_insets(0), std::vector<int>{});
}

// Two distances are at work: a point must be within 6 pixels of a side to count at all, and within
// 14 pixels along that side from its end to become a corner. The near limits are exclusive and the
// far ones inclusive: x = 5.9 is in the west band and 6 is not, while W - 6 is in the east band.
TEST(EdgeAt, PicksTheEdgeOrCornerWithinTheBand) {
    constexpr int W = 800;
    constexpr int H = 600;
    struct Case {
        // Pointer positions can be fractional, which is what lets 5.9 and W - 6.5 test the limits
        // from both sides.
        double x, y;
        std::optional<GdkWindowEdge> edge;
    } cases[] = {
        {3, 300, GDK_WINDOW_EDGE_WEST},
        {3, 10, GDK_WINDOW_EDGE_NORTH_WEST},
        {10, 300, std::nullopt},  // outside the 6-pixel band
        {W - 10, 2, GDK_WINDOW_EDGE_NORTH_EAST},
        {W - 20, 2, GDK_WINDOW_EDGE_NORTH},
        {W - 6, 300, GDK_WINDOW_EDGE_EAST},  // W - 6 is inside the band
        {W - 6.5, 300, std::nullopt},
        {5.9, 300, GDK_WINDOW_EDGE_WEST},
        {6, 300, std::nullopt},
        {400, H - 1, GDK_WINDOW_EDGE_SOUTH},
        {2, H - 2, GDK_WINDOW_EDGE_SOUTH_WEST},
        {W - 1, H - 14, GDK_WINDOW_EDGE_SOUTH_EAST},
        {W - 1, H - 14.5, GDK_WINDOW_EDGE_EAST},
        {13.9, 0, GDK_WINDOW_EDGE_NORTH_WEST},
        {14, 0, GDK_WINDOW_EDGE_NORTH},
        {400, 300, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(native_resize_handles::edge_at(c.x, c.y, W, H), c.edge)
            << "(" << c.x << ", " << c.y << ")";
    }
}

TEST(EdgeAt, LeftAndTopWinInAWindowTooSmallForBothCorners) {
    // In a 20 × 20 window a point may be within reach of both sides.
    EXPECT_EQ(native_resize_handles::edge_at(10, 3, 20, 20), GDK_WINDOW_EDGE_NORTH_WEST);
    // Here y = 10 is less than 14 from the top and also less than 14 from the bottom; the top is
    // preferred, giving north-west.
    EXPECT_EQ(native_resize_handles::edge_at(3, 10, 20, 20), GDK_WINDOW_EDGE_NORTH_WEST);
    // x = 15 is beyond the left reach of 14 and inside the right band, which starts at 20 - 6 =
    // 14. Only the vertical choice is ambiguous, and the top wins again.
    EXPECT_EQ(native_resize_handles::edge_at(15, 10, 20, 20), GDK_WINDOW_EDGE_NORTH_EAST);
}

TEST(AppearanceJson, MembersInTheirFixedOrderAndIconsByKey) {
    Appearance appearance;
    EXPECT_EQ(to_json(appearance).dump(),
              R"({"platform":"linux","style":"adwaita","layout":":minimize,maximize,close",)"
              R"("icons":{},"cornerRadius":8})");
    appearance.style = "breeze";
    // An empty layout must still be written as "", not left out or replaced by the default.
    appearance.layout = "";
    appearance.corner_radius = 12;
    // Given out of alphabetical order on purpose: the output lists the keys sorted, so the text
    // does not depend on the order of insertion.
    appearance.icons = {{"restore", "data:r"}, {"close", "data:c"}, {"minimise", "data:m"}};
    EXPECT_EQ(to_json(appearance).dump(),
              R"({"platform":"linux","style":"breeze","layout":"","icons":{"close":"data:c",)"
              R"("minimise":"data:m","restore":"data:r"},"cornerRadius":12})");
}
