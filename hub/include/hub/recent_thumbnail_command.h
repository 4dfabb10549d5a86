#pragma once

#include <fenra/recent/desktop.h>
#include <fenra/thumbnails/thumbnailer.h>
#include <hub/command_table.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The recent rows' thumbnails for the page's grid. The page receives each as a data: URL, so
// its content policy never has to open file: addresses.
namespace fenra::hub {

// What the thumbnail command needs from the running program: the thumbnailer, shared by every
// request so that its limit on running thumbnailers holds for the whole program, and the main
// window's display scale, which the GUI thread keeps current for the commands that run off it.
class RecentThumbnails {
  public:
    // `cache`: the freedesktop thumbnail cache, `thumbnails` below GLib's user cache folder.
    explicit RecentThumbnails(std::filesystem::path cache) : thumbnailer_(std::move(cache)) {}

    thumbnails::Thumbnailer& thumbnailer() { return thumbnailer_; }
    [[nodiscard]] int scale() const { return scale_.load(std::memory_order_relaxed); }
    void set_scale(int scale) { scale_.store(scale, std::memory_order_relaxed); }

  private:
    thumbnails::Thumbnailer thumbnailer_;
    std::atomic<int> scale_{1};
};

// Keeps `thumbnails`' scale that of `window` for as long as the window lives. GUI thread.
void follow_display_scale(webview::Window& window, std::shared_ptr<RecentThumbnails> thumbnails);

// A PNG's bytes as a `data:image/png;base64,…` URL.
std::string png_data_url(std::string_view png);

// The thumbnail of recent row `id` (among the rows listed now: the logs' and `desktop`'s,
// apps looked for in `places`) as a data: URL, in the size the display scale asks for; nothing when
// the row is not listed or its document has no thumbnail. Blocks: not for the GUI thread.
std::optional<std::string> recent_thumbnail(std::string_view id,
                                            std::span<const std::filesystem::path> places,
                                            std::span<const recent::DesktopEntry> desktop,
                                            RecentThumbnails& thumbnails);

}  // namespace fenra::hub

namespace fenra::hub::commands {

// Command recent_thumbnail {id}: a data:image/png;base64 URL, or null.
Result recent_thumbnail(Call& call);

}  // namespace fenra::hub::commands
