#pragma once

#include <fenra/thumbnails/cache.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>
#include <string_view>

// A document's thumbnail: the cache's when it is valid, otherwise made with the desktop's
// thumbnailers (libgnome-desktop's factory, which runs each in a sandbox and writes the cache
// and its failure records the standard way, and honours the desktop's
// org.gnome.desktop.thumbnailers settings, disable-all included). Every call may block on the
// file system or a thumbnailer: call it on the blocking pool, never on the GUI thread.
namespace fenra::thumbnails {

class Thumbnailer {
  public:
    // Thumbnailers running at once, at most: each is a process reading a whole document.
    static constexpr std::ptrdiff_t kAtOnce = 2;

    // `cache` is the cache the factory writes: `thumbnails` below GLib's user cache folder
    // (g_get_user_cache_dir()), which is where this object reads too.
    explicit Thumbnailer(std::filesystem::path cache);
    ~Thumbnailer();
    Thumbnailer(const Thumbnailer&) = delete;
    Thumbnailer& operator=(const Thumbnailer&) = delete;

    // The PNG bytes of the thumbnail of the file at `path` (absolute), in `size`; nothing when
    // there is none: the file is gone or on a share that does not answer, no thumbnailer
    // takes its type, thumbnailers are disabled, or making one failed (now or before, for the
    // file as it is). Files on mounts that may stop answering (network shares, FUSE) are only
    // looked up in the cache: a thumbnailer held by one would hold its place for ever.
    std::optional<std::string> thumbnail_png(std::string_view path, Size size);

  private:
    struct Factories;
    Factories& factories();
    std::optional<std::string> make(const std::string& path, const std::string& uri,
                                    std::int64_t mtime, Size size);

    std::filesystem::path cache_;
    std::counting_semaphore<kAtOnce> places_{kAtOnce};
    std::once_flag factories_made_;
    std::unique_ptr<Factories> factories_;
};

}  // namespace fenra::thumbnails
