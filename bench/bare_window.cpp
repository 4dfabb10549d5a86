// The baseline for the hub's benchmarks: a bare WebKitGTK window with nothing of ours in it.
//
//   bare_window --page DIR --screenshot FILE   load DIR/index.html from disk, write a PNG once
//                                              rendered (same readiness test as the hub), quit
//   bare_window --page DIR                     load it and stay open (for memory readings)
//   bare_window --roundtrip N                  time N sequential message-with-reply round trips
//                                              from a bare page to a bare handler; print the
//                                              median in microseconds
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Options {
    std::string page;
    std::string screenshot;
    int roundtrip = 0;
};

constexpr const char* kSettled =
    "await document.fonts.ready;"
    "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));"
    "return true;";

// The same loop the hub's benchmark runs through its bridge (`roundTrip` in bench/run.mjs).
// The page's clock is coarse (about a millisecond), so calls are timed in batches of 100 and
// the median batch gives the time per call.
constexpr const char* kRoundTrip =
    "const post = (m) => window.webkit.messageHandlers.bare.postMessage(m);"
    "for (let i = 0; i < 50; i++) await post('warm');"
    "const batch = 100, perCall = [];"
    "for (let b = 0; b < count / batch; b++) {"
    "  const start = performance.now();"
    "  for (let i = 0; i < batch; i++) await post('titlebar_default');"
    "  perCall.push((performance.now() - start) / batch);"
    "}"
    "perCall.sort((a, b) => a - b);"
    "return perCall[Math.floor(perCall.length / 2)] * 1000;";

gboolean on_message(WebKitUserContentManager* /*unused*/, JSCValue* message,
                    WebKitScriptMessageReply* reply, gpointer /*unused*/) {
    JSCValue* answer = jsc_value_new_boolean(jsc_value_get_context(message), TRUE);
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    return TRUE;
}

void finish_snapshot(GObject* source, GAsyncResult* result, gpointer data) {
    auto* options = static_cast<Options*>(data);
    cairo_surface_t* surface =
        webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
    if (surface == nullptr ||
        cairo_surface_write_to_png(surface, options->screenshot.c_str()) != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "no snapshot\n");
        std::exit(1);
    }
    cairo_surface_destroy(surface);
    std::printf("%s\n", options->screenshot.c_str());
    gtk_main_quit();
}

void after_script(GObject* source, GAsyncResult* result, gpointer data) {
    auto* options = static_cast<Options*>(data);
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                            result, &error);
    if (value == nullptr) {
        std::fprintf(stderr, "script failed: %s\n", error->message);
        std::exit(1);
    }
    if (options->roundtrip > 0) {
        std::printf("%.3f\n", jsc_value_to_double(value));
        g_object_unref(value);
        gtk_main_quit();
        return;
    }
    g_object_unref(value);
    webkit_web_view_get_snapshot(WEBKIT_WEB_VIEW(source), WEBKIT_SNAPSHOT_REGION_VISIBLE,
                                 WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr, finish_snapshot, options);
}

void on_load(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* options = static_cast<Options*>(data);
    if (event != WEBKIT_LOAD_FINISHED) {
        return;
    }
    if (options->roundtrip > 0) {
        GVariantDict args;
        g_variant_dict_init(&args, nullptr);
        g_variant_dict_insert(&args, "count", "i", options->roundtrip);
        webkit_web_view_call_async_javascript_function(view, kRoundTrip, -1,
                                                       g_variant_dict_end(&args), nullptr, nullptr,
                                                       nullptr, after_script, options);
    } else if (!options->screenshot.empty()) {
        webkit_web_view_call_async_javascript_function(view, kSettled, -1, nullptr, nullptr,
                                                       nullptr, nullptr, after_script, options);
    }
}

}  // namespace

int main(int argc, char** argv) {
    static Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--page") == 0) {
            options.page = argv[i + 1];
        } else if (std::strcmp(argv[i], "--screenshot") == 0) {
            options.screenshot = argv[i + 1];
        } else if (std::strcmp(argv[i], "--roundtrip") == 0) {
            options.roundtrip = std::atoi(argv[i + 1]);
        }
    }
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1580, 980);
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, "bare",
                                                                           nullptr);
    g_signal_connect(manager, "script-message-with-reply-received::bare", G_CALLBACK(on_message),
                     nullptr);
    GtkWidget* view =
        GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", manager, nullptr));
    g_object_unref(manager);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load), &options);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    if (options.roundtrip > 0 || options.page.empty()) {
        webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<!doctype html><title>bare</title>",
                                  "file:///");
    } else {
        const std::string uri = "file://" + options.page + "/index.html";
        webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri.c_str());
    }
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
