#include <base/uri_list/uri_list.h>
#include <hub/catalogue.h>
#include <hub/drop_to_open.h>
#include <hub/open_document_command.h>

#include <vector>

namespace fenra::hub {

namespace {

constexpr const char* kUriList = "text/uri-list";

// One window's drag of files, from the first motion over the view to its drop or leave.
struct DropState {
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
    const DropOutcome outcome = open_dropped(list, search_places());
    gtk_drag_finish(context, outcome.opened > 0, FALSE, time);
    if (state.over) {
        state.over = false;
        emit(state, kFileDragLeave, nullptr);
    }
    emit(state, kFileDrop, to_json(outcome));
}

}  // namespace

nlohmann::ordered_json to_json(const DropOutcome& outcome) {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["opened"] = outcome.opened;
    json["message"] = outcome.message ? nlohmann::ordered_json(*outcome.message) : nullptr;
    return json;
}

DropOutcome open_dropped(std::string_view uri_list, std::span<const std::filesystem::path> places) {
    const uri_list::LocalFiles files = uri_list::local_files(uri_list);
    DropOutcome outcome;
    std::size_t failed = files.skipped;
    std::string reason = "Only files on this computer can be opened.";
    for (const std::string& path : files.paths) {
        if (auto opened = open_document(path, places); opened) {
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

void open_dropped_files(webview::Window& window) {
    GtkWidget* view = GTK_WIDGET(window.web_view());
    auto* state = new DropState{&window};
    g_signal_connect_data(
        view, "drag-motion", G_CALLBACK(on_motion), state,
        [](gpointer data, GClosure*) { delete static_cast<DropState*>(data); }, GConnectFlags{});
    g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), state);
    g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), state);
    g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data), state);
}

}  // namespace fenra::hub
