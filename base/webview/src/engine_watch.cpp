/*
 * Recovers a window's page when its web process ends or hangs, and replaces it with a notice when
 * that happens too often. Both cases meet in on_terminated, since a hang that outlasts its timer
 * is turned into an end of the process. There the restart budget chooses between an immediate
 * reload, a delayed one and the notice. Two source ids, the closed flag and the notice pointer
 * keep recoveries from overlapping; an id of 0 or a null notice means that nothing is pending or
 * shown.
 */
#include "engine_watch.h"

#include <chrono>
#include <utility>

namespace fenra::webview {

namespace {

GtkWidget* label_with(const char* text, double scale, PangoWeight weight) {
    GtkWidget* label = gtk_label_new(text);
    // The label takes its own reference to the list, so the automatic release at the end of the
    // function does not take the styling away.
    g_autoptr(PangoAttrList) attributes = pango_attr_list_new();
    pango_attr_list_insert(attributes, pango_attr_scale_new(scale));
    pango_attr_list_insert(attributes, pango_attr_weight_new(weight));
    gtk_label_set_attributes(GTK_LABEL(label), attributes);
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(label), 52);
    gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
    return label;
}

const char* termination_text(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
        case WEBKIT_WEB_PROCESS_CRASHED:
            return "crashed";
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
            return "went over its memory limit";
        case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
            return "was ended";
    }
    // Reached for a reason value that the switch does not name.
    return "ended";
}

static_assert(kEngineEndsBeforeNotice == 5 && kEngineEndWindow == std::chrono::minutes(10),
              "the notice's text names the limits");

}  // namespace

// Each handler gets this object as its data, which lets the destructor disconnect them by that
// pointer. The window must outlive the watch, because the destructor still uses its view and its
// GTK window.
EngineWatch::EngineWatch(Window& window)
    : window_(window), budget_(kEngineEndsBeforeNotice, kEngineEndWindow, kFirstRestartDelay) {
    g_signal_connect(window_.web_view(), "web-process-terminated", G_CALLBACK(on_terminated), this);
    g_signal_connect(window_.web_view(), "notify::is-web-process-responsive",
                     G_CALLBACK(on_responsive_changed), this);
    // A closed window's page is not started again, whatever ends its engine now.
    g_signal_connect(window_.gtk_window(), "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                         auto* watch = static_cast<EngineWatch*>(self);
                         // Set for the handlers that may still run: on_terminated then plans no
                         // reload and on_responsive_changed starts no timer.
                         watch->closed_ = true;
                         if (watch->unresponsive_timer_ != 0) {
                             // The id is zeroed as it is removed, so that the destructor does not
                             // remove the same source a second time.
                             g_source_remove(std::exchange(watch->unresponsive_timer_, 0));
                         }
                         if (watch->reload_source_ != 0) {
                             g_source_remove(std::exchange(watch->reload_source_, 0));
                         }
                     }),
                     this);
}

// Signals and timers hold a bare pointer to this object, so whatever is still connected or pending
// must go before the memory does.
EngineWatch::~EngineWatch() {
    g_signal_handlers_disconnect_by_data(window_.web_view(), this);
    g_signal_handlers_disconnect_by_data(window_.gtk_window(), this);
    if (unresponsive_timer_ != 0) {
        g_source_remove(unresponsive_timer_);
    }
    if (reload_source_ != 0) {
        g_source_remove(reload_source_);
    }
    if (notice_ != nullptr) {
        // Disconnected first, so that destroying the notice does not call back into an object that
        // is being torn down.
        g_signal_handlers_disconnect_by_data(notice_, this);
        gtk_widget_destroy(notice_);
    }
}

void EngineWatch::on_terminated(WebKitWebView* /*unused*/, WebKitWebProcessTerminationReason reason,
                                gpointer self) {
    auto* watch = static_cast<EngineWatch*>(self);
    // Left in the journal: a page that comes back on its own leaves no other trace.
    g_warning("The page's web process %s.", termination_text(reason));
    // The timer was measuring the process that has just ended and must not run on into the life of
    // the next one.
    if (watch->unresponsive_timer_ != 0) {
        g_source_remove(std::exchange(watch->unresponsive_timer_, 0));
    }
    // With a reload pending, an end is not counted again, and the stored id is not overwritten,
    // which would leave a source that could no longer be cancelled.
    if (watch->closed_ || watch->notice_ != nullptr || watch->reload_source_ != 0) {
        return;
    }
    // The call records this end and also gives the verdict: no value means the budget is used up,
    // zero means reload now, and anything else is the pause to wait.
    const auto delay = watch->budget_.note_end(RestartBudget::Clock::now());
    if (!delay) {
        watch->show_notice();
    } else if (*delay == RestartBudget::Clock::duration::zero()) {
        // Once the engine has finished taking the old process apart.
        watch->reload_source_ = g_idle_add(on_reload, watch);
    } else {
        // A page that ended again soon after it came back is given a growing pause, so that
        // one that keeps ending does not keep a process starting.
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*delay).count();
        watch->reload_source_ = g_timeout_add(static_cast<guint>(ms), on_reload, watch);
    }
}

gboolean EngineWatch::on_reload(gpointer self) {
    auto* watch = static_cast<EngineWatch*>(self);
    // Were the old id kept, on_terminated would take a reload to be still pending and ignore the
    // next end.
    watch->reload_source_ = 0;  // the source ends by returning G_SOURCE_REMOVE
    // Loads the window's own page address, not whatever address the view showed last.
    webkit_web_view_load_uri(watch->window_.web_view(), watch->window_.page_uri().c_str());
    return G_SOURCE_REMOVE;
}

// The signal fires for changes in both directions. An answer in time cancels the timer; a further
// notice of silence leaves the running one alone, so the grace period is not extended.
void EngineWatch::on_responsive_changed(GObject* view, GParamSpec* /*unused*/, gpointer self) {
    auto* watch = static_cast<EngineWatch*>(self);
    if (webkit_web_view_get_is_web_process_responsive(WEBKIT_WEB_VIEW(view))) {
        if (watch->unresponsive_timer_ != 0) {
            g_source_remove(std::exchange(watch->unresponsive_timer_, 0));
        }
    } else if (watch->unresponsive_timer_ == 0 && !watch->closed_) {
        watch->unresponsive_timer_ =
            g_timeout_add(kUnresponsiveGraceMs, on_unresponsive_too_long, watch);
    }
}

// Ending the process raises "web-process-terminated", which recovers the page as after a
// crash.
gboolean EngineWatch::on_unresponsive_too_long(gpointer self) {
    auto* watch = static_cast<EngineWatch*>(self);
    // Cleared before the process is ended, because on_terminated acts on an id that is still set.
    watch->unresponsive_timer_ = 0;  // the source ends by returning G_SOURCE_REMOVE
    WebKitWebView* view = watch->window_.web_view();
    // Asked once more, so that a process that is answering again is not ended.
    if (!webkit_web_view_get_is_web_process_responsive(view)) {
        g_warning("The page's web process has not answered for %u ms; ending it.",
                  kUnresponsiveGraceMs);
        webkit_web_view_terminate_web_process(view);
    }
    return G_SOURCE_REMOVE;
}

// The notice takes the web view's place in the window (the window keeps its own reference
// to the view), so it shows whatever the page's state was; the window may not have been
// shown yet if the engine ended during start-up.
void EngineWatch::show_notice() {
    GtkWidget* notice = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
    gtk_widget_set_name(notice, "engine-notice");
    gtk_widget_set_halign(notice, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(notice, GTK_ALIGN_CENTER);
    gtk_container_set_border_width(GTK_CONTAINER(notice), 24);

    // GTK returns null for a window without a title, and a std::string must not be built from
    // that.
    const char* title = gtk_window_get_title(window_.gtk_window());
    const std::string heading =
        std::string(title != nullptr ? title : "This window") + " stopped working";
    gtk_box_pack_start(GTK_BOX(notice), label_with(heading.c_str(), 1.3, PANGO_WEIGHT_BOLD), FALSE,
                       FALSE, 0);
    gtk_box_pack_start(GTK_BOX(notice),
                       label_with("Its page stopped five times within ten minutes, so it was not "
                                  "started again on its own.",
                                  1.0, PANGO_WEIGHT_NORMAL),
                       FALSE, FALSE, 0);

    GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    gtk_widget_set_halign(buttons, GTK_ALIGN_CENTER);
    GtkWidget* close = gtk_button_new_with_label("Close");
    GtkWidget* reload = gtk_button_new_with_label("Reload");
    gtk_style_context_add_class(gtk_widget_get_style_context(reload), "suggested-action");
    gtk_box_pack_start(GTK_BOX(buttons), close, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(buttons), reload, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(notice), buttons, FALSE, FALSE, 6);
    // Closing this way goes through the window's "delete-event", as its title bar button does, so
    // handlers there still have their say.
    g_signal_connect(close, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
                         gtk_window_close(static_cast<EngineWatch*>(self)->window_.gtk_window());
                     }),
                     this);
    g_signal_connect(reload, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
                         auto* watch = static_cast<EngineWatch*>(self);
                         // The notice goes first, since on_terminated ignores an end while notice_
                         // is set. Clearing the budget lets the page start again with its full
                         // allowance instead of bringing the notice back at its next end.
                         watch->take_notice_down();
                         watch->budget_.clear();
                         webkit_web_view_load_uri(watch->window_.web_view(),
                                                  watch->window_.page_uri().c_str());
                     }),
                     this);
    // Runs whether take_notice_down destroys the notice or it goes down with its window, so
    // notice_ does not dangle in either case.
    g_signal_connect(notice, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                         static_cast<EngineWatch*>(self)->notice_ = nullptr;
                     }),
                     this);

    GtkContainer* toplevel = GTK_CONTAINER(window_.gtk_window());
    // A GtkWindow holds a single child, so the view has to leave before the notice can be added.
    gtk_container_remove(toplevel, GTK_WIDGET(window_.web_view()));
    gtk_container_add(toplevel, notice);
    gtk_widget_show_all(notice);
    // From here on, on_terminated returns early and no reload is planned behind the notice.
    notice_ = notice;
    gtk_widget_grab_focus(reload);
    window_.reveal();
}

void EngineWatch::take_notice_down() {
    if (notice_ == nullptr) {
        return;
    }
    // Destroying the notice also takes it out of the window, which frees the one child slot for
    // the view added below.
    gtk_widget_destroy(notice_);  // its "destroy" forgets it
    GtkWidget* view = GTK_WIDGET(window_.web_view());
    gtk_container_add(GTK_CONTAINER(window_.gtk_window()), view);
    gtk_widget_show(view);
    gtk_widget_grab_focus(view);
}

}  // namespace fenra::webview
