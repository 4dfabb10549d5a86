/*
 * Answers a recent document's thumbnail as a PNG data URL sized for the display.
 * follow_display_scale keeps the scale in the shared RecentThumbnails in step with the window, and
 * recent_thumbnail reads it there when it turns a row's id into a picture. Having no picture is an
 * ordinary null answer; the command reports an error only when the id argument cannot be read.
 */
#include <base/glib/callback_data.h>
#include <gtk/gtk.h>
#include <hub/catalogue.h>
#include <hub/recent_commands.h>
#include <hub/recent_thumbnail_command.h>

namespace fenra::hub {

namespace {

using Shared = std::shared_ptr<RecentThumbnails>;

void on_scale_changed(GtkWidget* widget, GParamSpec* /*unused*/, gpointer data) {
    (*static_cast<Shared*>(data))->set_scale(gtk_widget_get_scale_factor(widget));
}

}  // namespace

void follow_display_scale(webview::Window& window, std::shared_ptr<RecentThumbnails> thumbnails) {
    GtkWidget* widget = GTK_WIDGET(window.gtk_window());
    // The signal below reports only later changes, so the present scale is read once by hand. This
    // also has to come before thumbnails is moved from.
    thumbnails->set_scale(gtk_widget_get_scale_factor(widget));
    // The handler gets its own heap-held shared_ptr, which keeps the RecentThumbnails alive as
    // long as the connection. GLib calls free_closure_data when the connection goes, for instance
    // with the widget.
    g_signal_connect_data(widget, "notify::scale-factor", G_CALLBACK(on_scale_changed),
                          glib::hand_over(std::make_unique<Shared>(std::move(thumbnails))),
                          glib::free_closure_data<Shared>, GConnectFlags{});
}

std::string png_data_url(std::string_view png) {
    // GLib allocates the encoded text; g_autofree releases it after the return value has been
    // built from it.
    g_autofree gchar* encoded =
        g_base64_encode(reinterpret_cast<const guchar*>(png.data()), png.size());
    return std::string("data:image/png;base64,") + encoded;
}

std::optional<std::string> recent_thumbnail(std::string_view id,
                                            std::span<const std::filesystem::path> places,
                                            std::span<const recent::DesktopEntry> desktop,
                                            RecentThumbnails& thumbnails) {
    // Looking the id up in the list means that only a document listed now can be pictured, not any
    // path a page might name.
    const auto row = recent_row(id, places, desktop);
    if (!row) {
        return std::nullopt;
    }
    const auto png = thumbnails.thumbnailer().thumbnail_png(
        row->path, thumbnails::size_for_scale(thumbnails.scale()));
    if (!png) {
        return std::nullopt;
    }
    return png_data_url(*png);
}

Result commands::recent_thumbnail(Call& call) {
    const auto id = call.args.string("id");
    if (!id) {
        return std::unexpected(id.error());
    }
    const auto thumbnails = call.app.state<RecentThumbnails>();
    // No managed RecentThumbnails is answered like a document without a picture, not as a failure.
    if (thumbnails == nullptr) {
        return nullptr;
    }
    const auto url =
        hub::recent_thumbnail(*id, search_places(), desktop_entries(call.app), *thumbnails);
    if (!url) {
        return nullptr;
    }
    return *url;
}

}  // namespace fenra::hub
