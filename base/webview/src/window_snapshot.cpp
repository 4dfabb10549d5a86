/*
 * Saves the visible part of the web view as a PNG without blocking: WebKit renders the snapshot,
 * and a callback writes the file and reports through `done`. An empty optional means success, a
 * string is the error. A cancelled snapshot reports nothing.
 */
#include <base/glib/callback_data.h>
#include <base/webview/window.h>
#include <cairo.h>

#include <memory>

namespace fenra::webview {

namespace {

// Writes `surface`, which it takes over, into a PNG file: an error text, or nothing.
std::optional<std::string> write_png(cairo_surface_t* surface, const std::string& path) {
    const cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
    // The status was read first, so the surface can be released on success and failure alike.
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        return cairo_status_to_string(status);
    }
    return std::nullopt;
}

}  // namespace

void Window::snapshot_png(const std::string& path,
                          std::function<void(std::optional<std::string>)> done) {
    // The callback captures nothing and may run after the Window has gone, so all it needs travels
    // here, including its own reference to the cancellable.
    struct Snapshot {
        std::string path;
        std::function<void(std::optional<std::string>)> done;
        glib::GObjectPtr<GCancellable> cancellable;
    };
    webkit_web_view_get_snapshot(
        view_.get(), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, snapshots_.get(),
        [](GObject* source, GAsyncResult* result, gpointer data) {
            // Owning the data again from the first line frees it on each return below.
            const std::unique_ptr<Snapshot> snapshot = glib::take_back<Snapshot>(data);
            g_autoptr(GError) error = nullptr;
            cairo_surface_t* surface =
                webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (surface == nullptr) {
                // Cancelled, the wrapper that asked has gone.
                if (!g_cancellable_is_cancelled(snapshot->cancellable.get())) {
                    snapshot->done(error != nullptr ? error->message : "no snapshot");
                }
                return;
            }
            snapshot->done(write_png(surface, snapshot->path));
        },
        glib::hand_over(std::make_unique<Snapshot>(Snapshot{
            path, std::move(done), glib::GObjectPtr<GCancellable>::ref(snapshots_.get())})));
}

}  // namespace fenra::webview
