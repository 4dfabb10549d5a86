#include <base/expected/try.h>
#include <base/os/environment.h>

#include <algorithm>
#include <charconv>
#include <utility>

#include "internal.h"
#include "launch.h"

namespace fenra::webview {

Window* Application::window(std::string_view label) const {
    for (const auto& window : windows_) {
        if (window->label() == label) {
            return window.get();
        }
    }
    return nullptr;
}

void Application::present() {
    for (const auto& window : windows_) {
        window->reveal();
        if (gtk_widget_get_visible(GTK_WIDGET(window->gtk_window()))) {
            gtk_window_present(window->gtk_window());
        }
    }
}

Builder& Builder::invoke_handler(InvokeHandler handler) {
    invoke_handler_ = std::move(handler);
    return *this;
}

Builder& Builder::setup(SetupHook hook) {
    setup_ = std::move(hook);
    return *this;
}

Builder& Builder::on_page_gone(PageGoneHook hook) {
    page_gone_ = std::move(hook);
    return *this;
}

Builder& Builder::on_loop_ended(LoopEndedHook hook) {
    loop_ended_ = std::move(hook);
    return *this;
}

Builder& Builder::automation(Automation automation) {
    automation_ = std::move(automation);
    return *this;
}

Builder& Builder::single_instance(bool single) {
    single_instance_ = single;
    return *this;
}

Builder& Builder::action(AppAction action) {
    actions_.push_back(std::move(action));
    return *this;
}

Builder& Builder::service(bool service) {
    service_ = service;
    return *this;
}

Builder& Builder::start_with_action(std::string name, std::optional<std::string> target) {
    start_action_ = StartAction{std::move(name), std::move(target)};
    return *this;
}

namespace {

glib::GObjectPtr<WebKitWebContext> make_web_context(const Context& context) {
    // The page's storage (stars, pane widths) lives with the application's own data.
    g_autofree char* data_dir =
        g_build_filename(g_get_user_data_dir(), context.identifier.c_str(), "webview", nullptr);
    g_autofree char* cache_dir =
        g_build_filename(g_get_user_cache_dir(), context.identifier.c_str(), "webview", nullptr);
    // The engine keeps its paths as Unicode text. A directory whose name GLib cannot convert
    // (a home that is not UTF-8, with no G_FILENAME_ENCODING to say what it is) would become
    // an empty path, and the engine would then write its storage into the current directory.
    // Such a session keeps the page's storage in memory only.
    g_autofree char* data_text = g_filename_to_utf8(data_dir, -1, nullptr, nullptr, nullptr);
    g_autofree char* cache_text = g_filename_to_utf8(cache_dir, -1, nullptr, nullptr, nullptr);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    auto data_manager = glib::GObjectPtr<WebKitWebsiteDataManager>::adopt(
        data_text != nullptr && cache_text != nullptr
            ? webkit_website_data_manager_new("base-data-directory", data_dir,
                                              "base-cache-directory", cache_dir, nullptr)
            : webkit_website_data_manager_new_ephemeral());
    G_GNUC_END_IGNORE_DEPRECATIONS
    return glib::GObjectPtr<WebKitWebContext>::adopt(
        webkit_web_context_new_with_website_data_manager(data_manager.get()));
}

// Keeps the view on the application's own page: links and scripts cannot take it elsewhere,
// and nothing opens new windows. Addresses meant for the browser go through commands.
gboolean on_decide_policy(WebKitWebView* /*unused*/, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer /*unused*/) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        return FALSE;
    }
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(navigation);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const std::string_view uri = webkit_uri_request_get_uri(request);
    const std::string origin = std::string(kAssetOrigin) + "/";
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri.starts_with(origin)) {
        webkit_policy_decision_use(decision);
    } else {
        webkit_policy_decision_ignore(decision);
    }
    return TRUE;
}

WebKitApplicationInfo* application_info(const Automation& automation, const std::string& version) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, automation.application_name.c_str());
    std::uint64_t parts[3] = {0, 0, 0};
    const char* cursor = version.data();
    const char* end = version.data() + version.size();
    for (auto& part : parts) {
        auto [next, ec] = std::from_chars(cursor, end, part);
        if (ec != std::errc() || next == end) {
            break;
        }
        cursor = next + 1;
    }
    webkit_application_info_set_version(info, parts[0], parts[1], parts[2]);
    return info;
}

// The process's toolkit start. The application's identifier is its one name on the desktop:
// the program name GDK gives its windows (X11 WM_CLASS, the Wayland app id) and the icon
// the theme holds for it, matching the desktop entry named after it.
std::expected<void, RunError> start_toolkit(const Context& context, const os::EnvLookup& env) {
    if (!g_application_id_is_valid(context.identifier.c_str())) {
        return std::unexpected(
            RunError{RunError::Kind::Setup, "the application identifier \"" + context.identifier +
                                                "\" is not a valid application id"});
    }
    g_set_prgname(context.identifier.c_str());
    if (!gtk_init_check(nullptr, nullptr)) {
        return std::unexpected(RunError{
            RunError::Kind::Setup, "cannot open display " + env("DISPLAY").value_or("(none)")});
    }
    // After the toolkit's start, which sets the class to the capitalised program name.
    gdk_set_program_class(context.identifier.c_str());
    gtk_window_set_default_icon_name(context.identifier.c_str());
    return {};
}

}  // namespace

std::unique_ptr<Application> Builder::make_application(Context context) {
    auto app = std::unique_ptr<Application>(new Application());
    app->context_ = std::make_unique<Context>(std::move(context));
    app->runtime_ = std::make_unique<runtime::Runtime>();
    app->state_ = std::move(state_);
    app->invoke_handler_ = std::move(invoke_handler_);
    app->page_gone_ = std::move(page_gone_);
    app->automation_ = std::move(automation_);
    app->web_context_ = make_web_context(*app->context_);
    register_asset_scheme(*app, app->web_context_.get());
    return app;
}

// A WebDriver session names the application it drives and is given the main view.
void Builder::allow_automation(Application& app) {
    WebKitWebContext* web_context = app.web_context_.get();
    webkit_web_context_set_automation_allowed(web_context, TRUE);
    g_signal_connect(
        web_context, "automation-started",
        G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
            auto* self = static_cast<Application*>(data);
            g_autoptr(WebKitApplicationInfo) info =
                application_info(self->automation_, self->context().version);
            webkit_automation_session_set_application_info(session, info);
            g_signal_connect(
                session, "create-web-view", G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) {
                    auto* owner = static_cast<Application*>(d);
                    return owner->windows_.empty() ? nullptr : owner->windows_.front()->web_view();
                }),
                self);
        }),
        &app);
}

// Creates one window of the application with its web view and bridge and loads its page.
// The window shows as its page starts loading, the page covered until it is ready (see
// Window::load_page).
std::expected<void, RunError> Builder::open_window(Application& app, const WindowConfig& config) {
    auto manager =
        glib::GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    auto* created =
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app.web_context_.get(),
                     "user-content-manager", manager.get(), "is-controlled-by-automation",
                     app.automation_.allowed ? TRUE : FALSE, nullptr);
    if (created == nullptr) {
        return std::unexpected(RunError{
            RunError::Kind::Setup, "the web view for " + config.label + " could not be created"});
    }
    auto view = glib::GObjectPtr<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(g_object_ref_sink(created)));
    WebKitSettings* settings = webkit_web_view_get_settings(view.get());
    webkit_settings_set_enable_developer_extras(settings, app.automation_.allowed);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    g_signal_connect(view.get(), "decide-policy", G_CALLBACK(on_decide_policy), nullptr);

    auto window = std::make_unique<Window>(config, std::move(view), app.gtk_application_);
    install_bridge(app, *window, manager.get());
    window->on_page_gone([&app](Window& shown_in, const Page& gone) {
        if (app.page_gone_) {
            app.page_gone_(app, shown_in, gone);
        }
    });
    window->load_page(std::string(kAssetOrigin) + "/" + config.url);
    app.windows_.push_back(std::move(window));
    return {};
}

RunEnd Builder::teardown(std::unique_ptr<Application> app) {
    // Windows are gone; the wrappers go before the runtime's threads are joined.
    app->windows_.clear();
    if (loop_ended_) {
        loop_ended_(*app);
    }
    if (!app->runtime_->stop_within(kRuntimeStopGrace)) {
        // A job still runs (an HTTPS call that does not answer, say) and may reach the
        // application; it must never be destroyed under it. The process ends instead.
        [[maybe_unused]] Application* left_running = app.release();
        return RunEnd::work_left_running;
    }
    return RunEnd::finished;
}

namespace {

// The first activation opens the application (or runs the start's action); every later one
// (a second start of the program, which GApplication forwards here over the session bus with
// its startup notification id or activation token) presents the window that is already open.
void on_activate(GApplication* gapp, gpointer data) {
    auto* launch = static_cast<Launch*>(data);
    if (auto action = std::exchange(launch->start_action, std::nullopt)) {
        g_autoptr(GVariant) target =
            action->second ? g_variant_ref_sink(g_variant_new_string(action->second->c_str()))
                           : nullptr;
        g_action_group_activate_action(G_ACTION_GROUP(gapp), action->first.c_str(), target);
        return;
    }
    launch->present();
}

// The application lives as long as its windows: once the last one is gone the loop ends,
// also in a service, which would otherwise linger for its idle time with no way to show
// the windows again.
void on_window_removed(GtkApplication* gtk_application, GtkWindow* /*unused*/, gpointer data) {
    auto* launch = static_cast<Launch*>(data);
    if (launch->app && gtk_application_get_windows(gtk_application) == nullptr) {
        g_application_quit(G_APPLICATION(gtk_application));
    }
}

// Asks the running instance to run the action, and waits until the request has left.
void run_action_remotely(GApplication* application, const std::string& name,
                         const std::optional<std::string>& target) {
    g_autoptr(GVariant) parameter =
        target ? g_variant_ref_sink(g_variant_new_string(target->c_str())) : nullptr;
    g_action_group_activate_action(G_ACTION_GROUP(application), name.c_str(), parameter);
    if (GDBusConnection* bus = g_application_get_dbus_connection(application)) {
        g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    }
}

// Registers the application on the session bus under its identifier. A bus that refuses the
// name (its policy, say) leaves no instance to hand over to: g_application_run would only
// print the error and return, showing nothing. So the program then runs as an instance of
// its own, saying so in one line. True when another process holds the name: the run then
// asks it to show itself.
bool register_or_run_alone(GApplication* application) {
    g_autoptr(GError) error = nullptr;
    if (g_application_register(application, nullptr, &error)) {
        return g_application_get_is_remote(application) != FALSE;
    }
    g_printerr("%s: the session bus refused the name %s (%s); running on its own\n",
               g_get_prgname(), g_application_get_application_id(application), error->message);
    g_application_set_flags(application, G_APPLICATION_NON_UNIQUE);
    return false;
}

}  // namespace

std::expected<std::unique_ptr<Application>, RunError> Builder::open_application(
    Context context, GtkApplication* gtk_application) {
    auto app = make_application(std::move(context));
    app->gtk_application_ = gtk_application;
    if (app->automation_.allowed) {
        allow_automation(*app);
    }
    for (const WindowConfig& config : app->context_->windows) {
        FENRA_TRY(open_window(*app, config));
    }
    if (setup_) {
        setup_(*app);
    }
    return app;
}

// Only a start that found the application running elsewhere, and asked it to show itself,
// ends without a window of its own; or one that served actions which needed none (a
// service, or the start's own action).
std::expected<RunEnd, RunError> Builder::ended_without_window(int status,
                                                              bool runs_elsewhere) const {
    if (status == 0 && runs_elsewhere) {
        return RunEnd::handed_to_running_instance;
    }
    if (status == 0 && (service_ || start_action_)) {
        return RunEnd::finished;
    }
    return std::unexpected(RunError{RunError::Kind::Run, "the application could not start"});
}

std::expected<void, RunError> Builder::check_start_action() const {
    if (start_action_ &&
        !has_action(actions_, start_action_->name, start_action_->target.has_value())) {
        return std::unexpected(RunError{
            RunError::Kind::Setup,
            "the application has no action " + start_action_->name +
                (start_action_->target ? " that takes a target" : " that takes no target")});
    }
    return {};
}

std::expected<bool, RunError> Builder::register_application(GApplication* application) const {
    if (!single_instance_) {
        return false;
    }
    if (!service_) {
        return register_or_run_alone(application);
    }
    // Started by the bus for its name: without the name there is nothing to serve.
    g_autoptr(GError) error = nullptr;
    if (!g_application_register(application, nullptr, &error)) {
        return std::unexpected(RunError{RunError::Kind::Run, error->message});
    }
    g_application_set_inactivity_timeout(application, static_cast<guint>(kServiceIdle.count()));
    return false;
}

std::expected<RunEnd, RunError> Builder::run(Context context) {
    FENRA_TRY(check_start_action());
    FENRA_TRY(start_toolkit(context, os::process_env));
    GApplicationFlags flags = G_APPLICATION_NON_UNIQUE;
    if (single_instance_) {
        flags = service_ ? G_APPLICATION_IS_SERVICE : G_APPLICATION_DEFAULT_FLAGS;
    }
    // Before the application, which holds the actions that point at it.
    Launch launch;
    auto gtk_application = glib::GObjectPtr<GtkApplication>::adopt(
        gtk_application_new(context.identifier.c_str(), flags));
    GApplication* application = G_APPLICATION(gtk_application.get());
    launch.gapp = application;
    launch.start = [this, &context, &gtk_application] {
        return open_application(std::move(context), gtk_application.get());
    };
    g_signal_connect(gtk_application.get(), "activate", G_CALLBACK(on_activate), &launch);
    g_signal_connect(gtk_application.get(), "window-removed", G_CALLBACK(on_window_removed),
                     &launch);
    add_actions(launch, actions_);
    const bool runs_elsewhere = FENRA_TRY(register_application(application));
    if (start_action_) {
        if (runs_elsewhere) {
            run_action_remotely(application, start_action_->name, start_action_->target);
            return RunEnd::handed_to_running_instance;
        }
        launch.start_action.emplace(start_action_->name, start_action_->target);
    }
    // The program reads its own options; the toolkit application is given none.
    const int status = g_application_run(application, 0, nullptr);
    launch.ended = true;
    if (launch.failure) {
        return std::unexpected(std::move(*launch.failure));
    }
    if (!launch.app) {
        return ended_without_window(status, runs_elsewhere);
    }
    return teardown(std::move(launch.app));
}

}  // namespace fenra::webview
