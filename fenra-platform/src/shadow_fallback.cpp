/*
 * Computes a soft drop shadow as a square image and works out how many image rows fit in one
 * upload. fallback sets each pixel by its distance from a rounded box: black throughout, with just
 * the alpha falling off.
 */
#include <fenra/platform/shadow.h>

#include <algorithm>
#include <cmath>

namespace fenra::platform::shadow {

std::uint32_t rows_per_request(std::uint32_t width) {
    constexpr std::uint32_t kMaxBytes = 60000;
    // A width of 0 must not divide by zero, and a row above 60000 bytes still gives 1, so a loop
    // stepping by the result advances. Width 128 gives 60000 / 512 = 117 rows.
    return std::max<std::uint32_t>(1, kMaxBytes / std::max<std::uint32_t>(1, width * 4));
}

std::vector<std::uint32_t> fallback(std::uint32_t scale, bool active, double radius) {
    const std::uint32_t n = kCanvasUnits * scale;
    const double s = scale;
    const double r = radius;
    const double strength = active ? 81.6 : 48.45;
    std::vector<std::uint32_t> canvas(static_cast<std::size_t>(n) * n);
    for (std::uint32_t row = 0; row < n; ++row) {
        const double y = (row / s) + 0.5;
        // The box is the window's (64, 64, 129, 129) moved 3 units down and shrunk by r on
        // every side; d - r is then the distance to the rounded window.
        const double dy = std::max({67 + r - y, y - (196 - r), 0.0});
        for (std::uint32_t col = 0; col < n; ++col) {
            const double x = (col / s) + 0.5;
            const double dx = std::max({64 + r - x, x - (193 - r), 0.0});
            // Example for an active window with r = 10, at x = 60.5 and dy = 0: dx = 13.5, outside
            // = 3.5, alpha = round(81.6 * 0.92) = 75.
            const double outside = std::max(std::hypot(dx, dy) - r, 0.0);
            const double alpha =
                std::max(0.0, std::round(strength * std::exp(-outside * outside / 150)));
            canvas[(static_cast<std::size_t>(row) * n) + col] = static_cast<std::uint32_t>(alpha)
                                                                << 24;
        }
    }
    return canvas;
}

}  // namespace fenra::platform::shadow
