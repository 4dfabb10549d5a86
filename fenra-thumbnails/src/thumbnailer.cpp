/*
 * Answers from the thumbnail cache first and runs a desktop thumbnailer only when that fails. A
 * request takes the file's modification time and URI, looks for a valid cached picture, and stops
 * if a failure is recorded or the mount may not answer. What remains goes through a semaphore
 * shared by the callers of one object, where the cache and the record are checked again before the
 * factory runs. The result is saved and then read back through the same cache check, so fresh and
 * cached answers come the same way.
 */
#define GNOME_DESKTOP_USE_UNSTABLE_API
#include <base/glib/gobject_ptr.h>
#include <base/path_probe/path_probe.h>
#include <fenra/thumbnails/thumbnailer.h>
#include <gio/gio.h>
#include <libgnome-desktop/gnome-desktop-thumbnail.h>

#include <utility>

namespace fenra::thumbnails {

namespace {

// Holds one of the thumbnailers' places for a scope.
class Place {
  public:
    explicit Place(std::counting_semaphore<Thumbnailer::kAtOnce>& places) : places_(places) {
        // Blocks until a place is free; the destructor gives it back on whichever return path
        // leaves the scope.
        places_.acquire();
    }
    ~Place() { places_.release(); }
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;

  private:
    std::counting_semaphore<Thumbnailer::kAtOnce>& places_;
};

std::optional<std::string> content_type(const std::string& path) {
    g_autoptr(GFile) file = g_file_new_for_path(path.c_str());
    g_autoptr(GFileInfo) info = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE,
                                                  G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
    if (info == nullptr || g_file_info_get_content_type(info) == nullptr) {
        return std::nullopt;
    }
    return std::string(g_file_info_get_content_type(info));
}

}  // namespace

// One factory per size, made on first use (each reads the installed thumbnailers and the
// desktop's settings) and shared by every call: the factory serialises what it must.
struct Thumbnailer::Factories {
    glib::GObjectPtr<GnomeDesktopThumbnailFactory> normal =
        glib::GObjectPtr<GnomeDesktopThumbnailFactory>::adopt(
            gnome_desktop_thumbnail_factory_new(GNOME_DESKTOP_THUMBNAIL_SIZE_NORMAL));
    glib::GObjectPtr<GnomeDesktopThumbnailFactory> large =
        glib::GObjectPtr<GnomeDesktopThumbnailFactory>::adopt(
            gnome_desktop_thumbnail_factory_new(GNOME_DESKTOP_THUMBNAIL_SIZE_LARGE));

    [[nodiscard]] GnomeDesktopThumbnailFactory* of(Size size) const {
        return size == Size::large ? large.get() : normal.get();
    }
};

Thumbnailer::Thumbnailer(std::filesystem::path cache) : cache_(std::move(cache)) {}

// Defined here because destroying the unique_ptr needs the complete Factories, which the header
// only declares.
Thumbnailer::~Thumbnailer() = default;

Thumbnailer::Factories& Thumbnailer::factories() {
    // Callers arriving together wait for the one that builds the pair. Requests answered from the
    // cache never get here and so never pay for it.
    std::call_once(factories_made_, [this] { factories_ = std::make_unique<Factories>(); });
    return *factories_;
}

std::optional<std::string> Thumbnailer::thumbnail_png(std::string_view path, Size size) {
    const path_probe::Status status = path_probe::status_of(path);
    if (status.reach != path_probe::Reach::present) {
        return std::nullopt;
    }
    // Whole seconds only, to compare equal with the Thumb::MTime text in the cache.
    const std::int64_t mtime = status.status.st_mtim.tv_sec;
    const std::string name(path);
    g_autofree gchar* uri = g_filename_to_uri(name.c_str(), nullptr, nullptr);
    if (uri == nullptr) {
        return std::nullopt;
    }
    if (auto cached = cached_thumbnail(cache_, size, uri, mtime)) {
        return cached;
    }
    // Comes after the cache lookup, so a file on a network share still shows a thumbnail made
    // earlier.
    if (failed_before(cache_, uri, mtime) ||
        !path_probe::answers_locally(path_probe::mount_of(name).type)) {
        return std::nullopt;
    }
    return make(name, uri, mtime, size);
}

std::optional<std::string> Thumbnailer::make(const std::string& path, const std::string& uri,
                                             std::int64_t mtime, Size size) {
    // Held until this method returns, so saving the picture or recording the failure is done
    // before the next waiter looks.
    const Place place(places_);
    // Another call may have made it, or failed to, while this one waited for its place.
    if (auto cached = cached_thumbnail(cache_, size, uri, mtime)) {
        return cached;
    }
    if (failed_before(cache_, uri, mtime)) {
        return std::nullopt;
    }
    const auto type = content_type(path);
    if (!type) {
        return std::nullopt;
    }
    GnomeDesktopThumbnailFactory* factory = factories().of(size);
    const auto seconds = static_cast<time_t>(mtime);
    // False as well when thumbnailers are disabled: then nothing failed and nothing is
    // recorded.
    if (gnome_desktop_thumbnail_factory_can_thumbnail(factory, uri.c_str(), type->c_str(),
                                                      seconds) == FALSE) {
        return std::nullopt;
    }
    g_autoptr(GdkPixbuf) image = gnome_desktop_thumbnail_factory_generate_thumbnail(
        factory, uri.c_str(), type->c_str(), nullptr, nullptr);
    if (image == nullptr) {
        // Recorded, so that the file is not tried again until it changes.
        gnome_desktop_thumbnail_factory_create_failed_thumbnail(factory, uri.c_str(), seconds,
                                                                nullptr, nullptr);
        return std::nullopt;
    }
    // Saved under the time read before generation began. If the file changed meanwhile, its new
    // time no longer matches and the next request makes the thumbnail again.
    if (gnome_desktop_thumbnail_factory_save_thumbnail(factory, image, uri.c_str(), seconds,
                                                       nullptr, nullptr) == FALSE) {
        return std::nullopt;
    }
    return cached_thumbnail(cache_, size, uri, mtime);
}

}  // namespace fenra::thumbnails
