/*
 * Publishes a window's shadow as an X property that names a set of pixmaps. Shadow::refresh
 * renders one canvas, cuts it into tiles, has each turned into bytes by tile_bytes and sent by
 * upload, then replaces the property in one request. The pixmaps used before are freed after that,
 * so a failure on the way leaves the earlier publication in place. For a window that fills its
 * screen or is maximised the property is removed instead.
 */
#include <base/expected/try.h>

#include <array>

#include "display_kind.h"
#include "shadow_internal.h"

namespace fenra::platform::shadow {

namespace {

// Frees pixmaps without waiting: a pixmap that is already gone costs nothing.
void free_pixmaps(xcb_connection_t* connection, const std::vector<std::uint32_t>& pixmaps) {
    for (auto pixmap : pixmaps) {
        xcb_free_pixmap(connection, pixmap);
    }
    // xcb queues requests; without the flush the frees could sit unsent until some later request
    // pushes them out.
    xcb_flush(connection);
}

// The tile's pixels, row by row, each pixel four bytes in the server's image byte order.
std::vector<std::uint8_t> tile_bytes(const std::vector<std::uint32_t>& canvas, std::uint32_t n,
                                     std::uint32_t x, std::uint32_t y, std::uint32_t w,
                                     std::uint32_t h, bool msb_first) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(w) * h * 4);
    for (std::uint32_t row = y; row < y + h; ++row) {
        for (std::uint32_t col = x; col < x + w; ++col) {
            const std::uint32_t v = canvas[(static_cast<std::size_t>(row) * n) + col];
            const std::array<std::uint8_t, 4> lsb = {
                static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
            // Example: 0x52000000 goes out as 52 00 00 00 when msb_first is set, else as 00 00 00
            // 52.
            if (msb_first) {
                bytes.insert(bytes.end(), lsb.rbegin(), lsb.rend());
            } else {
                bytes.insert(bytes.end(), lsb.begin(), lsb.end());
            }
        }
    }
    return bytes;
}

std::expected<void, std::string> upload(xcb_connection_t* c, xcb_pixmap_t pixmap,
                                        const std::vector<std::uint8_t>& bytes, std::uint32_t w,
                                        std::uint32_t h) {
    // The context is made against the pixmap itself because X requires it to match the depth of
    // the drawable it is used on.
    const xcb_gcontext_t gc = xcb_generate_id(c);
    if (auto made = xcb::check(c, xcb_create_gc_checked(c, gc, pixmap, 0, nullptr)); !made) {
        return made;
    }
    const std::uint32_t rows = rows_per_request(w);
    std::expected<void, std::string> result;
    // A row takes w * 4 bytes, so w = 128 and h = 129 go out as 117 rows and then 12. The first
    // failed request ends the loop.
    for (std::uint32_t first = 0; first < h && result; first += rows) {
        const std::uint32_t count = std::min(rows, h - first);
        const std::size_t offset = static_cast<std::size_t>(first) * w * 4;
        result = xcb::check(c, xcb_put_image_checked(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc,
                                                     static_cast<std::uint16_t>(w),
                                                     static_cast<std::uint16_t>(count), 0,
                                                     static_cast<std::int16_t>(first), 0, 32,
                                                     count * w * 4, bytes.data() + offset));
    }
    // Freed after a failed upload too; the upload's error then takes precedence over one from the
    // free.
    auto freed = xcb::check(c, xcb_free_gc_checked(c, gc));
    return result ? freed : result;
}

}  // namespace

Shadow::Shadow(std::unique_ptr<Connection> connection, std::uint32_t scale)
    : connection_(std::move(connection)), scale_(scale) {}
// Defaulted here, where Connection is a complete type, because the unique_ptr member needs that to
// delete one. Deleting it disconnects from the server, which then drops the pixmaps made on that
// connection.
Shadow::Shadow(Shadow&&) noexcept = default;
Shadow& Shadow::operator=(Shadow&&) noexcept = default;
Shadow::~Shadow() = default;

std::expected<void, std::string> Shadow::refresh(GtkWindow* window) {
    xcb_connection_t* c = connection_->connection.get();
    const xcb_window_t xid = connection_->window;
    // Null before the widget is realised; GTK's own maximised flag then decides.
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
    if (gdk_window != nullptr ? fills_screen(window, gdk_window)
                              : gtk_window_is_maximized(window)) {
        // The old pixmaps stay until the next publication replaces them.
        auto deleted = xcb::check(c, xcb_delete_property_checked(c, xid, connection_->atom));
        xcb_flush(c);
        return deleted;
    }
    scale_ = clamped_scale(window);
    const std::vector<std::uint32_t> canvas = FENRA_TRY(render_canvas(window, scale_));
    const std::uint32_t n = kCanvasUnits * scale_;

    // Declared outside the lambda so that the code after it can free the tiles made before a
    // failure.
    std::vector<std::uint32_t> published;
    const auto publish = [&]() -> std::expected<void, std::string> {
        for (const auto& tile : kTiles) {
            const auto w = static_cast<std::uint32_t>(tile.width) * scale_;
            const auto h = static_cast<std::uint32_t>(tile.height) * scale_;
            const xcb_pixmap_t pixmap = xcb_generate_id(c);
            // The new pixmap's id, then the window whose screen it is made for.
            // NOLINTBEGIN(readability-suspicious-call-argument)
            auto made = xcb::check(
                c, xcb_create_pixmap_checked(c, 32, pixmap, xid, static_cast<std::uint16_t>(w),
                                             static_cast<std::uint16_t>(h)));
            // NOLINTEND(readability-suspicious-call-argument)
            if (!made) {
                return made;
            }
            // Recorded before the upload, so a pixmap whose pixels fail to arrive is freed as
            // well.
            published.push_back(pixmap);
            const auto bytes = tile_bytes(canvas, n, static_cast<std::uint32_t>(tile.x) * scale_,
                                          static_cast<std::uint32_t>(tile.y) * scale_, w, h,
                                          connection_->msb_first);
            if (auto sent = upload(c, pixmap, bytes, w, h); !sent) {
                return sent;
            }
        }
        // Slots 0 to 7 take the pixmap ids in kTiles order and slots 8 to 11 the four margins, so
        // kTiles must not hold more than eight tiles.
        std::array<std::uint32_t, 12> values{};
        std::ranges::copy(published, values.begin());
        for (std::size_t side = 8; side < 12; ++side) {
            values[side] = kMarginUnits * scale_;
        }
        auto set = xcb::check(
            c, xcb_change_property_checked(c, XCB_PROP_MODE_REPLACE, xid, connection_->atom,
                                           XCB_ATOM_CARDINAL, 32, values.size(), values.data()));
        xcb_flush(c);
        return set;
    };
    if (auto done = publish(); !done) {
        free_pixmaps(c, published);
        return done;
    }
    // By now the property names the new pixmaps; freeing the old ones sooner would leave it naming
    // dead ids.
    free_pixmaps(c, pixmaps_);
    pixmaps_ = std::move(published);
    return {};
}

}  // namespace fenra::platform::shadow
