#include <fenra/platform/startup.h>
#include <fenra/settings/session_bus.h>
#include <hub/command_table.h>
#include <hub/context.h>
#include <hub/desktop_actions.h>
#include <hub/desktop_recent.h>
#include <hub/drop_to_open.h>
#include <hub/fit_window.h>
#include <hub/pending_sign_in.h>
#include <hub/recent_thumbnail_command.h>
#include <hub/run.h>
#include <pthread.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace fenra::hub {

namespace {

constexpr std::size_t kContextStack = std::size_t{8} * 1024 * 1024;

[[noreturn]] void abort_with(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    std::_Exit(platform::kStartFailureStatus);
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
        abort_with("the generated application context failed during creation: " +
                   job.result.error());
    }
    return std::move(*job.result);
}

// With --screenshot: once the page is finished as a person first sees it, write the PNG,
// print its path and close.
void take_screenshot_when_ready(webview::Window& window, const std::string& path) {
    window.when_ready([&window, path] {
        window.snapshot_png(path, [&window, path](std::optional<std::string> failure) {
            if (failure) {
                std::fprintf(stderr, "could not write the screenshot %s: %s\n", path.c_str(),
                             failure->c_str());
                std::fflush(stderr);
                std::_Exit(1);
            }
            std::printf("%s\n", path.c_str());
            std::fflush(stdout);
            window.close();
        });
    });
}

}  // namespace

int run(const Options& options) {
    // First, while the process has one thread: these may change the environment.
    platform::prefer_server_side_decorations();
    settings::refuse_session_bus_autolaunch();

    webview::Builder builder;
    auto sign_ins = std::make_shared<PendingSignIn>();
    builder.manage(sign_ins);
    // A sign-in whose page is gone must not stay open either: nobody is left to take its code.
    builder.on_page_gone([sign_ins](webview::Application&, webview::Window&,
                                    const webview::Page& page) { sign_ins->end_page(page); });
    auto desktop_recent = std::make_shared<DesktopRecent>();
    builder.manage(desktop_recent);
    builder.on_loop_ended([sign_ins, desktop_recent](webview::Application&) {
        // A sign-in nobody can see must not stay open: its port closes and its wait returns now.
        sign_ins->close();
        desktop_recent->stop_watching();
    });
    // The thumbnail factory writes below GLib's user cache folder; it is read from there too.
    auto thumbnails = std::make_shared<RecentThumbnails>(
        std::filesystem::path(g_get_user_cache_dir()) / "thumbnails");
    builder.manage(thumbnails);
    builder.invoke_handler(handle_request);
    builder.setup(
        [screenshot = options.screenshot, desktop_recent, thumbnails](webview::Application& app) {
            fit_main_window(app);
            desktop_recent->watch(app);
            if (webview::Window* main = app.window("main")) {
                open_dropped_files(app, *main);
                follow_display_scale(*main, thumbnails);
                if (screenshot) {
                    take_screenshot_when_ready(*main, *screenshot);
                }
            }
        });
    // One hub per session; runs for a test or a picture keep to themselves, so that they
    // work beside a hub that is open.
    builder.single_instance(!options.automation && !options.screenshot);
    for (webview::AppAction& action : desktop_actions()) {
        builder.action(std::move(action));
    }
    builder.service(options.service);
    if (options.action) {
        builder.start_with_action(options.action->name, options.action->target);
    }
    if (options.automation) {
        builder.automation({.allowed = true, .application_name = std::string(kAutomationName)});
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
