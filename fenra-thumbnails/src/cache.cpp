#include <base/os/unique_fd.h>
#include <fcntl.h>
#include <fenra/thumbnails/cache.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>

namespace fenra::thumbnails {

namespace {

// The factory's own folder of failure records (each program that makes thumbnails keeps one).
constexpr std::string_view kFailureFolder = "fail/gnome-thumbnail-factory";

// A thumbnail is at most 256 pixels square (a large one in the cache's biggest use here);
// anything much bigger is no thumbnail, and is not read into memory.
constexpr std::size_t kMaxBytes = std::size_t{8} * 1024 * 1024;

// Whole seconds as the cache writes them: decimal digits and nothing else.
std::optional<std::int64_t> read_seconds(const char* text) {
    if (text == nullptr) {
        return std::nullopt;
    }
    const std::string_view digits(text);
    std::int64_t seconds = 0;
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), seconds);
    if (error != std::errc{} || end != digits.data() + digits.size() || digits.empty()) {
        return std::nullopt;
    }
    return seconds;
}

// The whole file from its start; nothing on a read error or beyond kMaxBytes.
std::optional<std::string> read_all(int fd) {
    std::string bytes;
    std::array<char, 16384> block{};
    for (;;) {
        const ssize_t got =
            ::pread(fd, block.data(), block.size(), static_cast<off_t>(bytes.size()));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::nullopt;
        }
        if (got == 0) {
            return bytes;
        }
        bytes.append(block.data(), static_cast<std::size_t>(got));
        if (bytes.size() > kMaxBytes) {
            return std::nullopt;
        }
    }
}

}  // namespace

Size size_for_scale(int scale) {
    return scale >= 2 ? Size::large : Size::normal;
}

std::string_view folder_name(Size size) {
    return size == Size::large ? "large" : "normal";
}

std::string file_name(std::string_view uri) {
    g_autofree gchar* digest = g_compute_checksum_for_data(
        G_CHECKSUM_MD5, reinterpret_cast<const guchar*>(uri.data()), uri.size());
    return std::string(digest) + ".png";
}

std::filesystem::path thumbnail_path(const std::filesystem::path& cache, Size size,
                                     std::string_view uri) {
    return cache / folder_name(size) / file_name(uri);
}

std::filesystem::path failure_path(const std::filesystem::path& cache, std::string_view uri) {
    return cache / kFailureFolder / file_name(uri);
}

std::optional<std::string> valid_png(const std::filesystem::path& png, std::string_view uri,
                                     std::int64_t mtime) {
    // The bytes answered and the picture checked come from one opened file, so a thumbnail
    // replaced meanwhile (writers rename a new one over the old) is never answered unchecked.
    const os::UniqueFd file(::open(png.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) {
        return std::nullopt;
    }
    auto bytes = read_all(file.get());
    if (!bytes) {
        return std::nullopt;
    }
    // Loaded whole from a file name: gdk-pixbuf's incremental loaders miss text chunks that a
    // writer put after the image data, which the standard allows.
    const std::string opened = "/proc/self/fd/" + std::to_string(file.get());
    g_autoptr(GdkPixbuf) image = gdk_pixbuf_new_from_file(opened.c_str(), nullptr);
    if (image == nullptr) {
        return std::nullopt;
    }
    const gchar* named_uri = gdk_pixbuf_get_option(image, "tEXt::Thumb::URI");
    if (named_uri == nullptr || std::string_view(named_uri) != uri) {
        return std::nullopt;
    }
    if (read_seconds(gdk_pixbuf_get_option(image, "tEXt::Thumb::MTime")) != mtime) {
        return std::nullopt;
    }
    return bytes;
}

std::optional<std::string> cached_thumbnail(const std::filesystem::path& cache, Size size,
                                            std::string_view uri, std::int64_t mtime) {
    return valid_png(thumbnail_path(cache, size, uri), uri, mtime);
}

bool failed_before(const std::filesystem::path& cache, std::string_view uri, std::int64_t mtime) {
    return valid_png(failure_path(cache, uri), uri, mtime).has_value();
}

}  // namespace fenra::thumbnails
