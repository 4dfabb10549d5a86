#include <base/glib/callback_data.h>
#include <base/runtime/gui_thread.h>
#include <gtk/gtk.h>
#include <hub/desktop_recent.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <optional>

namespace fenra::hub {

namespace {

// The local file a URI of the desktop's list names: file: URIs without a host or with
// "localhost", decoded by GLib to the name's bytes. Nothing for any other.
std::optional<std::string> local_file(const char* uri) {
    g_autofree gchar* host = nullptr;
    g_autofree gchar* path = g_filename_from_uri(uri, &host, nullptr);
    if (path == nullptr || (host != nullptr && g_strcmp0(host, "localhost") != 0)) {
        return std::nullopt;
    }
    return std::string(path);
}

// The newest time the desktop knows the file by, in ms after the epoch.
std::uint64_t used_ms(GtkRecentInfo* info) {
    const std::time_t newest =
        std::max({gtk_recent_info_get_added(info), gtk_recent_info_get_modified(info),
                  gtk_recent_info_get_visited(info), std::time_t{0}});
    return static_cast<std::uint64_t>(newest) * 1000U;
}

// The MIME type the desktop lists the document with. Known from the name alone, since the
// file may lie on a share that is slow to read.
std::string mime_type(const CatalogueApp& app, std::string_view path) {
    if (app.opens_folders) {
        return "inode/directory";
    }
    const std::string name(path);
    g_autofree gchar* type = g_content_type_guess(name.c_str(), nullptr, 0, nullptr);
    g_autofree gchar* mime = g_content_type_get_mime_type(type);
    return mime != nullptr ? mime : "application/octet-stream";
}

struct Watch {
    webview::Application* app;
    DesktopRecent* desktop;
};

}  // namespace

std::vector<recent::DesktopEntry> DesktopRecent::entries() const {
    const std::scoped_lock hold(mutex_);
    std::vector<recent::DesktopEntry> entries;
    entries.reserve(items_.size());
    for (const Item& item : items_) {
        entries.push_back(item.entry);
    }
    return entries;
}

void DesktopRecent::opened(const CatalogueApp& app, std::string_view path) {
    g_autofree gchar* uri = g_filename_to_uri(std::string(path).c_str(), nullptr, nullptr);
    if (uri == nullptr) {
        return;
    }
    runtime::post_to_gui([uri = std::string(uri), mime = mime_type(app, path),
                          program = std::string(app.executable)] {
        const std::string exec = program + " %u";
        GtkRecentData data{};
        data.mime_type = const_cast<gchar*>(mime.c_str());
        data.app_name = const_cast<gchar*>(program.c_str());
        data.app_exec = const_cast<gchar*>(exec.c_str());
        // False when the desktop keeps no recent files: then nothing is to be written.
        gtk_recent_manager_add_full(gtk_recent_manager_get_default(), uri.c_str(), &data);
    });
}

void DesktopRecent::forget(std::string_view path) {
    std::vector<std::string> uris;
    if (g_autofree gchar* own = g_filename_to_uri(std::string(path).c_str(), nullptr, nullptr)) {
        uris.emplace_back(own);
    }
    {
        const std::scoped_lock hold(mutex_);
        std::erase_if(items_, [&](const Item& item) {
            if (!recent::same_file(item.entry.path, path)) {
                return false;
            }
            uris.push_back(item.uri);
            return true;
        });
    }
    runtime::post_to_gui([uris = std::move(uris)] {
        GtkRecentManager* manager = gtk_recent_manager_get_default();
        for (const std::string& uri : uris) {
            // An entry that is not there (any more) is what was wanted.
            gtk_recent_manager_remove_item(manager, uri.c_str(), nullptr);
        }
    });
}

void DesktopRecent::read_list() {
    std::vector<Item> items;
    GList* infos = gtk_recent_manager_get_items(gtk_recent_manager_get_default());
    for (GList* node = infos; node != nullptr; node = node->next) {
        auto* info = static_cast<GtkRecentInfo*>(node->data);
        const char* uri = gtk_recent_info_get_uri(info);
        auto path = uri != nullptr ? local_file(uri) : std::nullopt;
        if (path && recent::app_for_type(app_files(), *path) != nullptr) {
            items.push_back({uri, {std::move(*path), used_ms(info)}});
        }
    }
    g_list_free_full(infos, reinterpret_cast<GDestroyNotify>(gtk_recent_info_unref));
    const std::scoped_lock hold(mutex_);
    items_ = std::move(items);
}

void DesktopRecent::watch(webview::Application& app) {
    read_list();
    changed_handler_ =
        g_signal_connect_data(gtk_recent_manager_get_default(), "changed",
                              G_CALLBACK(+[](GtkRecentManager* /*unused*/, gpointer data) {
                                  const auto& watch = *static_cast<Watch*>(data);
                                  watch.desktop->read_list();
                                  if (webview::Window* main = watch.app->window("main")) {
                                      main->emit(std::string(kRecentChanged), nullptr);
                                  }
                              }),
                              glib::hand_over(std::make_unique<Watch>(&app, this)),
                              glib::free_closure_data<Watch>, G_CONNECT_DEFAULT);
}

void DesktopRecent::stop_watching() {
    if (changed_handler_ != 0) {
        g_signal_handler_disconnect(gtk_recent_manager_get_default(), changed_handler_);
        changed_handler_ = 0;
    }
}

}  // namespace fenra::hub
