#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The freedesktop thumbnail cache as a reader: where a document's thumbnail lies, and whether
// the one there may be shown. A thumbnail names the URI and modification time of the file it
// was made from; one made from another file, or from an older state of this one, is stale
// and never shown.
namespace fenra::thumbnails {

// The cache's two sizes for lists and grids: `normal` fits 128 pixels, `large` 256.
enum class Size : unsigned char { normal, large };

// The size that looks sharp at a display scale: `large` from scale 2 up.
Size size_for_scale(int scale);

// The folder of one size below the cache root (`$XDG_CACHE_HOME/thumbnails`).
std::string_view folder_name(Size size);

// The file name of the thumbnail of `uri`: the MD5 of the URI in lower-case hex, then ".png".
std::string file_name(std::string_view uri);

// Where the thumbnail of `uri` lies, and where a record that making it failed lies (the
// factory's own folder below `fail/`).
std::filesystem::path thumbnail_path(const std::filesystem::path& cache, Size size,
                                     std::string_view uri);
std::filesystem::path failure_path(const std::filesystem::path& cache, std::string_view uri);

// The PNG bytes of the file at `png` when it is a PNG whose Thumb::URI is `uri` and whose
// Thumb::MTime is `mtime` (whole seconds); nothing otherwise (missing, unreadable, stale).
std::optional<std::string> valid_png(const std::filesystem::path& png, std::string_view uri,
                                     std::int64_t mtime);

// The valid thumbnail of `uri` at `mtime` in the cache, in the given size.
std::optional<std::string> cached_thumbnail(const std::filesystem::path& cache, Size size,
                                            std::string_view uri, std::int64_t mtime);

// True when making a thumbnail of the file in this state already failed: a valid record
// below `fail/`. A file changed since is tried again.
bool failed_before(const std::filesystem::path& cache, std::string_view uri, std::int64_t mtime);

}  // namespace fenra::thumbnails
