#include <base/glib/callback_data.h>
#include <base/runtime/gui_thread.h>
#include <base/uri_list/uri_list.h>
#include <base/webview/application.h>
#include <hub/catalogue.h>
#include <hub/drop_to_open.h>
#include <hub/open_document_command.h>

#include <memory>
#include <vector>

namespace fenra::hub {

namespace {

constexpr const char* kUriList = "text/uri-list";

// More files than this in one drop are opened only once the person says so: so many windows
// at once are more likely a slip of the hand.
constexpr std::size_t kDropWithoutAsking = 10;

// One window's drag of files, from the first motion over the view to its drop or leave.
struct DropState {
    webview::Application* app;
    webview::Window* window;
    bool over = false;      // a drag of files is over the view
    bool dropping = false;  // its data was asked for on the drop
};

// A drag this code takes: from outside the program, carrying a URI list. Drags that start
// in the page (a link, selected text) stay the engine's.
bool takes(GdkDragContext* context) {
    if (gtk_drag_get_source_widget(context) != nullptr) {
        return false;
    }
    const GdkAtom uri_list = gdk_atom_intern_static_string(kUriList);
    for (GList* target = gdk_drag_context_list_targets(context); target != nullptr;
         target = target->next) {
        if (GDK_POINTER_TO_ATOM(target->data) == uri_list) {
            return true;
        }
    }
    return false;
}

void emit(DropState& state, std::string_view event, const nlohmann::json& payload) {
    state.window->emit(std::string(event), payload);
}

// A drop's list on its way to being opened, and where to tell the page how it went.
struct PendingDrop {
    webview::Application* app;
    std::string window;  // its label: the window may close meanwhile
    std::string list;
};

void tell_page(const PendingDrop& drop, const DropOutcome& outcome) {
    if (webview::Window* window = drop.app->window(drop.window)) {
        window->emit(std::string(kFileDrop), to_json(outcome));
    }
}

// Opens the drop's files on the blocking pool; the page hears of it back on the GUI thread.
void open_in_background(PendingDrop drop) {
    webview::Application* app = drop.app;
    app->runtime().spawn_blocking([drop = std::move(drop)]() mutable {
        DropOutcome outcome = open_dropped(drop.list, search_places(), DesktopList::added_to);
        runtime::post_to_gui(
            [drop = std::move(drop), outcome = std::move(outcome)] { tell_page(drop, outcome); });
    });
}

constexpr const char* kPendingDropKey = "fenra-pending-drop";

void on_drop_answer(GtkDialog* dialog, gint response, gpointer /*unused*/) {
    auto* drop = static_cast<PendingDrop*>(g_object_get_data(G_OBJECT(dialog), kPendingDropKey));
    if (response == GTK_RESPONSE_ACCEPT) {
        open_in_background(std::move(*drop));
    } else {
        tell_page(*drop, DropOutcome{});
    }
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

// Asks whether to open `count` files; the dialog owns the drop until it is answered or goes.
void ask_before_opening(webview::Window& window, PendingDrop drop, std::size_t count) {
    GtkWidget* dialog = gtk_message_dialog_new(
        window.gtk_window(),
        static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "Open %zu documents?", count);
    gtk_window_set_title(GTK_WINDOW(dialog), "Open documents");
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog),
                                             "Each one opens in its own app.");
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Cancel", GTK_RESPONSE_CANCEL, "_Open All",
                           GTK_RESPONSE_ACCEPT, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    g_object_set_data_full(G_OBJECT(dialog), kPendingDropKey,
                           glib::hand_over(std::make_unique<PendingDrop>(std::move(drop))),
                           glib::free_data<PendingDrop>);
    g_signal_connect(dialog, "response", G_CALLBACK(on_drop_answer), nullptr);
    gtk_widget_show(dialog);
}

// The handlers below run before the engine's own and, for the drags they take, keep the
// engine from seeing them at all (a true answer, or the emission stopped).
gboolean on_motion(GtkWidget* /*unused*/, GdkDragContext* context, gint /*unused*/, gint /*unused*/,
                   guint time, gpointer data) {
    if (!takes(context)) {
        return FALSE;
    }
    auto& state = *static_cast<DropState*>(data);
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    if (!state.over) {
        state.over = true;
        // A new drag: the data of an earlier drop that never came is no longer awaited.
        state.dropping = false;
        emit(state, kFileDragEnter, nullptr);
    }
    return TRUE;
}

void on_leave(GtkWidget* widget, GdkDragContext* context, guint /*unused*/, gpointer data) {
    if (!takes(context)) {
        return;
    }
    auto& state = *static_cast<DropState*>(data);
    g_signal_stop_emission_by_name(widget, "drag-leave");
    if (state.over) {
        state.over = false;
        emit(state, kFileDragLeave, nullptr);
    }
}

gboolean on_drop(GtkWidget* widget, GdkDragContext* context, gint /*unused*/, gint /*unused*/,
                 guint time, gpointer data) {
    if (!takes(context)) {
        return FALSE;
    }
    auto& state = *static_cast<DropState*>(data);
    state.dropping = true;
    gtk_drag_get_data(widget, context, gdk_atom_intern_static_string(kUriList), time);
    return TRUE;
}

void on_data(GtkWidget* widget, GdkDragContext* context, gint /*unused*/, gint /*unused*/,
             GtkSelectionData* selection, guint /*unused*/, guint time, gpointer data) {
    auto& state = *static_cast<DropState*>(data);
    if (!state.dropping) {
        return;
    }
    state.dropping = false;
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    const guchar* bytes = gtk_selection_data_get_data(selection);
    const gint length = gtk_selection_data_get_length(selection);
    const std::string_view list = bytes != nullptr && length > 0
                                      ? std::string_view(reinterpret_cast<const char*>(bytes),
                                                         static_cast<std::size_t>(length))
                                      : std::string_view();
    // The source hears now whether anything it offered may open; the files themselves are
    // looked at off the GUI thread, since one on a share that stopped answering holds
    // whoever asks about it.
    const std::size_t local = uri_list::local_files(list).paths.size();
    gtk_drag_finish(context, local > 0, FALSE, time);
    if (state.over) {
        state.over = false;
        emit(state, kFileDragLeave, nullptr);
    }
    PendingDrop drop{state.app, state.window->label(), std::string(list)};
    if (local > kDropWithoutAsking) {
        ask_before_opening(*state.window, std::move(drop), local);
    } else {
        open_in_background(std::move(drop));
    }
}

}  // namespace

nlohmann::ordered_json to_json(const DropOutcome& outcome) {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["opened"] = outcome.opened;
    json["message"] = outcome.message ? nlohmann::ordered_json(*outcome.message) : nullptr;
    return json;
}

DropOutcome open_dropped(std::string_view uri_list, std::span<const std::filesystem::path> places,
                         DesktopList list) {
    const uri_list::LocalFiles files = uri_list::local_files(uri_list);
    DropOutcome outcome;
    std::size_t failed = files.skipped;
    std::string reason = "Only files on this computer can be opened.";
    for (const std::string& path : files.paths) {
        if (auto opened = open_document(path, places, list); opened) {
            ++outcome.opened;
        } else {
            ++failed;
            if (failed == 1) {
                reason = std::move(opened.error());
            }
        }
    }
    // One toast for all that did not open.
    if (failed > 1) {
        outcome.message = std::to_string(failed) + " dropped items could not be opened.";
    } else if (failed == 1) {
        outcome.message = std::move(reason);
    } else if (outcome.opened == 0) {
        outcome.message = "Nothing that was dropped can be opened.";
    }
    return outcome;
}

void open_dropped_files(webview::Application& app, webview::Window& window) {
    GtkWidget* view = GTK_WIDGET(window.web_view());
    auto owned = std::make_unique<DropState>(DropState{&app, &window});
    DropState* state = owned.get();
    // The first handler owns the state the others share; all of them go with the view.
    g_signal_connect_data(view, "drag-motion", G_CALLBACK(on_motion),
                          glib::hand_over(std::move(owned)), glib::free_closure_data<DropState>,
                          GConnectFlags{});
    g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), state);
    g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), state);
    g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data), state);
}

}  // namespace fenra::hub
