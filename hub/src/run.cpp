#include <fenra/platform/startup.h>
#include <fenra/settings/session_bus.h>
#include <hub/command_table.h>
#include <hub/context.h>
#include <hub/drop_to_open.h>
#include <hub/fit_window.h>
#include <hub/pending_sign_in.h>
#include <hub/run.h>
#include <pthread.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace fenra::hub {

namespace {

constexpr int kAbortStatus = 101;
constexpr std::size_t kContextStack = std::size_t{8} * 1024 * 1024;

[[noreturn]] void abort_with(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    std::_Exit(kAbortStatus);
}

// Building the context walks the embedded page table and the configuration; it runs on a
// thread with a known, generous stack rather than on whatever the main thread was given.
webview::Context build_context_on_thread() {
    struct Job {
        std::expected<webview::Context, std::string> result = std::unexpected("not built");
    } job;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kContextStack);
    pthread_t thread;
    const int error = pthread_create(
        &thread, &attributes,
        [](void* data) -> void* {
            static_cast<Job*>(data)->result = build_context(deployment());
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        abort_with(std::string("unable to create thread with 8MiB stack: ") + std::strerror(error));
    }
    pthread_join(thread, nullptr);
    if (!job.result) {
        std::fprintf(stderr, "the generated application context failed during creation: %s\n",
                     job.result.error().c_str());
        std::fflush(stderr);
        std::_Exit(kAbortStatus);
    }
    return std::move(*job.result);
}

// With --screenshot: once the page has loaded and painted (and the page's own readiness
// promise, if it publishes one, has settled), write the PNG, print its path and close.
void take_screenshot_when_ready(webview::Window& window, const std::string& path) {
    static constexpr const char* kSettled =
        "await document.fonts.ready;"
        "if (window.FenraHubReady) { try { await window.FenraHubReady; } catch (e) {} }"
        "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));"
        "return true;";
    struct Job {
        webview::Window* window;
        std::string path;
    };
    webkit_web_view_call_async_javascript_function(
        window.web_view(), kSettled, -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Job> job(static_cast<Job*>(data));
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                WEBKIT_WEB_VIEW(source), result, &error);
            if (value != nullptr) {
                g_object_unref(value);
            }
            g_clear_error(&error);  // a page that never settles still gets its picture
            webview::Window* target = job->window;
            const std::string file = job->path;
            target->snapshot_png(file, [target, file](std::optional<std::string> failure) {
                if (failure) {
                    std::fprintf(stderr, "could not write the screenshot %s: %s\n", file.c_str(),
                                 failure->c_str());
                    std::fflush(stderr);
                    std::_Exit(1);
                }
                std::printf("%s\n", file.c_str());
                std::fflush(stdout);
                target->close();
            });
        },
        new Job{&window, path});
}

}  // namespace

int run(const Options& options) {
    // First, while the process has one thread: these may change the environment.
    platform::prefer_server_side_decorations();
    settings::refuse_session_bus_autolaunch();

    webview::Builder builder;
    auto sign_ins = std::make_shared<PendingSignIn>();
    builder.manage(sign_ins);
    // A sign-in nobody can see must not stay open: its port closes and its wait returns now.
    builder.on_loop_ended([sign_ins](webview::Application&) { sign_ins->close(); });
    // Nor one whose page is gone: nobody is left to take its code.
    builder.on_page_gone([sign_ins](webview::Application&, webview::Window&,
                                    const webview::Page& page) { sign_ins->end_page(page); });
    builder.invoke_handler(handle_request);
    builder.setup([](webview::Application& app) {
        fit_main_window(app);
        if (webview::Window* main = app.window("main")) {
            open_dropped_files(app, *main);
        }
    });
    // One hub per session; runs for a test or a picture keep to themselves, so that they
    // work beside a hub that is open.
    builder.single_instance(!options.automation && !options.screenshot);
    if (options.automation) {
        builder.automation({.allowed = true, .application_name = std::string(kAutomationName)});
    }
    if (options.screenshot) {
        builder.on_page_loaded([path = *options.screenshot, done = false](
                                   webview::Application&, webview::Window& window) mutable {
            if (!std::exchange(done, true)) {
                take_screenshot_when_ready(window, path);
            }
        });
    }

    webview::Context context = build_context_on_thread();
    auto result = builder.run(std::move(context));
    if (!result) {
        if (result.error().kind == webview::RunError::Kind::Setup) {
            abort_with("Failed to setup app: " + result.error().text);
        }
        abort_with("error while running FenraOffice Hub: " + result.error().text);
    }
    if (*result == webview::RunEnd::work_left_running) {
        // The window is gone; a job that would not end (a call to a site that does not
        // answer) must not keep the process, or run under its static destructors.
        std::fflush(nullptr);
        std::_Exit(0);
    }
    return 0;
}

}  // namespace fenra::hub
