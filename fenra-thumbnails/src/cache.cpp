#include <fenra/thumbnails/cache.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <charconv>

namespace fenra::thumbnails {

namespace {

// The factory's own folder of failure records (each program that makes thumbnails keeps one).
constexpr std::string_view kFailureFolder = "fail/gnome-thumbnail-factory";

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
    // The bytes are read once and judged as read, so what is answered is what was checked
    // even when the file is replaced meanwhile.
    g_autofree gchar* bytes = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(png.c_str(), &bytes, &length, nullptr)) {
        return std::nullopt;
    }
    g_autoptr(GdkPixbufLoader) loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (loader == nullptr) {
        return std::nullopt;
    }
    const bool read = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes),
                                              length, nullptr) != FALSE;
    // Closing is owed even after a failed write.
    const bool closed = gdk_pixbuf_loader_close(loader, nullptr) != FALSE;
    GdkPixbuf* image = gdk_pixbuf_loader_get_pixbuf(loader);
    if (!read || !closed || image == nullptr) {
        return std::nullopt;
    }
    const gchar* named_uri = gdk_pixbuf_get_option(image, "tEXt::Thumb::URI");
    if (named_uri == nullptr || std::string_view(named_uri) != uri) {
        return std::nullopt;
    }
    if (read_seconds(gdk_pixbuf_get_option(image, "tEXt::Thumb::MTime")) != mtime) {
        return std::nullopt;
    }
    return std::string(bytes, length);
}

std::optional<std::string> cached_thumbnail(const std::filesystem::path& cache, Size size,
                                            std::string_view uri, std::int64_t mtime) {
    return valid_png(thumbnail_path(cache, size, uri), uri, mtime);
}

bool failed_before(const std::filesystem::path& cache, std::string_view uri, std::int64_t mtime) {
    return valid_png(failure_path(cache, uri), uri, mtime).has_value();
}

}  // namespace fenra::thumbnails
