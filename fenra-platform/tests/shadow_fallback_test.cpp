#include <fenra/platform/shadow.h>
#include <gtest/gtest.h>

using namespace fenra::platform::shadow;

namespace {

std::uint32_t alpha(const std::vector<std::uint32_t>& canvas, std::uint32_t n, std::uint32_t row,
                    std::uint32_t col) {
    return canvas[(static_cast<std::size_t>(row) * n) + col] >> 24;
}

}  // namespace

TEST(ShadowFallback, AlphaFallsOffFromTheRoundedBoxThreeUnitsLower) {
    const auto active = fallback(1, true, 8);
    const auto inactive = fallback(1, false, 8);
    ASSERT_EQ(active.size(), 257U * 257U);
    struct Case {
        std::uint32_t row, col, active, inactive;
    } cases[] = {
        {63, 128, 75, 45},   // just above the top edge
        {0, 128, 0, 0},      // the canvas's outer edge
        {128, 63, 81, 48},   // just left of the box: the shadow sits lower, so it is darker here
        {128, 128, 82, 48},  // inside the box
        {100, 100, 82, 48}, {256, 128, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(alpha(active, 257, c.row, c.col), c.active) << c.row << "," << c.col;
        EXPECT_EQ(alpha(inactive, 257, c.row, c.col), c.inactive) << c.row << "," << c.col;
    }
    // Colour is black: only the alpha byte is ever set.
    for (auto pixel : active) {
        ASSERT_EQ(pixel & 0x00FFFFFFU, 0U);
    }
}

TEST(ShadowFallback, ScaleTwoIsTheSameShadowAtTwiceTheResolution) {
    const auto one = fallback(1, false, 12);
    const auto two = fallback(2, false, 12);
    ASSERT_EQ(two.size(), 514U * 514U);
    // Device pixel (2r, 2c) at scale 2 samples the same logical point as (r, c) at scale 1.
    for (std::uint32_t r = 0; r < 257; ++r) {
        for (std::uint32_t c = 0; c < 257; ++c) {
            ASSERT_EQ(two[(2 * r * 514) + (2 * c)], one[(r * 257) + c]) << r << "," << c;
        }
    }
}

TEST(ShadowFallback, RowsPerPutImageRequest) {
    EXPECT_EQ(rows_per_request(2), 7500U);  // the top tile at scale 2: one request
    EXPECT_EQ(rows_per_request(320), 46U);  // a corner at scale 4: 320 rows in 7 requests
    EXPECT_EQ(rows_per_request(80), 187U);
    EXPECT_EQ(rows_per_request(20000), 1U);  // wider than a request: still one row each
}
