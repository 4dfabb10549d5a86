#include <base/glib/callback_data.h>
#include <base/glib/gobject_ptr.h>
#include <base/text/utf8.h>
#include <gtk/gtk.h>
#include <hub/choose_document_command.h>

#include <memory>

namespace fenra::hub {

namespace {

// A shown chooser with the page's answer. It lasts until the person answers, or until the
// page that asked is gone and the chooser closes with it, whichever comes first; that one
// frees it. (The chooser is a GObject that GTK does not keep alive: this is its reference.)
struct OpenChooser {
    glib::GObjectPtr<GtkFileChooserNative> chooser;
    webview::Responder reply;
    webview::Page::Watch page_gone;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    const std::unique_ptr<OpenChooser> open = glib::take_back<OpenChooser>(data);
    g_signal_handlers_disconnect_by_data(dialog, data);
    const webview::Responder& reply = open->reply;
    g_autofree gchar* file = response == GTK_RESPONSE_ACCEPT
                                 ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))
                                 : nullptr;
    if (file == nullptr) {
        reply.resolve(nullptr);
    } else if (!text::is_valid_utf8(file)) {
        reply.reject("That file name is not valid UTF-8.");
    } else {
        reply.resolve(std::string(file));
    }
}

// A choice made now would be answered to nobody: the chooser goes, and its answer with it.
void close_with_page(gpointer gone) {
    const std::unique_ptr<OpenChooser> open = glib::take_back<OpenChooser>(gone);
    g_signal_handlers_disconnect_by_data(open->chooser.get(), gone);
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(open->chooser.get()));
}

}  // namespace

std::string any_case_pattern(std::string_view extension) {
    std::string pattern = "*.";
    for (const char c : extension) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter) {
            pattern += c;
            continue;
        }
        const char lower = static_cast<char>(c | 0x20);
        pattern += '[';
        pattern += lower;
        pattern += static_cast<char>(lower - 0x20);
        pattern += ']';
    }
    return pattern;
}

Result commands::choose_document(Call& call) {
    if (call.window == nullptr || !call.window->page()->alive()) {
        return std::unexpected("the page that asked has gone");
    }
    GtkWindow* parent = call.window->gtk_window();
    auto chooser = glib::GObjectPtr<GtkFileChooserNative>::adopt(gtk_file_chooser_native_new(
        "Open a document", parent, GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", "_Cancel"));
    GtkFileChooser* files = GTK_FILE_CHOOSER(chooser.get());

    GtkFileFilter* supported = gtk_file_filter_new();
    gtk_file_filter_set_name(supported, "All supported files");
    gtk_file_chooser_add_filter(files, supported);
    for (const InstalledApp& installed : hub::installed_apps(search_places())) {
        const CatalogueApp* app = catalogue_app(installed.slug);
        if (app == nullptr || app->opens_folders || app->extensions.empty()) {
            continue;
        }
        GtkFileFilter* own = gtk_file_filter_new();
        gtk_file_filter_set_name(own, installed.name.c_str());
        for (const std::string_view extension : app->extensions) {
            const std::string pattern = any_case_pattern(extension);
            gtk_file_filter_add_pattern(supported, pattern.c_str());
            gtk_file_filter_add_pattern(own, pattern.c_str());
        }
        gtk_file_chooser_add_filter(files, own);
    }
    gtk_file_chooser_set_filter(files, supported);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser.get()), TRUE);

    // A command that answers later is always called with its reply.
    // NOLINTNEXTLINE(bugprone-unchecked-optional-access)
    auto owned = std::make_unique<OpenChooser>(std::move(chooser), *call.reply);
    OpenChooser& open = *owned;
    gpointer data = glib::hand_over(std::move(owned));
    g_signal_connect(open.chooser.get(), "response", G_CALLBACK(on_response), data);
    open.page_gone = call.window->page()->when_gone([data] { close_with_page(data); });
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(open.chooser.get()));
    return nullptr;
}

}  // namespace fenra::hub
