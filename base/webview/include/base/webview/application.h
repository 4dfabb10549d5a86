#pragma once

#include <base/runtime/runtime.h>
#include <base/webview/app_action.h>
#include <base/webview/config.h>
#include <base/webview/invoke.h>
#include <base/webview/window.h>

#include <any>
#include <chrono>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

namespace fenra::webview {

class Application;

// Runs the program's own commands (names without a dot). Called on the GUI thread for every
// request that passed the permission check; it must settle the responder exactly once,
// now or later from any thread.
using InvokeHandler = std::function<void(Application&, const Request&, Responder)>;
using SetupHook = std::function<void(Application&)>;
// Called on the GUI thread each time a window's page is gone (see page.h): the place to end
// what that page started and the application keeps for it.
using PageGoneHook = std::function<void(Application&, Window&, const Page&)>;
// Called on the GUI thread once the GUI loop has ended, before the runtime is stopped: the
// place to end work that would otherwise keep a runtime thread busy.
using LoopEndedHook = std::function<void(Application&)>;

// How the GUI loop's end went for the runtime's work.
enum class RunEnd {
    // Every runtime thread has ended and the application has been destroyed; or the run
    // served actions that opened no window (a service, or a start's action) and ended.
    finished,
    // Some runtime job was still running after the grace: it was left running, with the
    // application it may reach kept alive. The caller must end the process at once, without
    // running static destructors under that job (std::_Exit).
    work_left_running,
    // Another process of the same application was running on the session bus: it was asked
    // to present its window (or to run the start's action), and this one opened nothing.
    handed_to_running_instance,
};

// How long the runtime's jobs get, once the loop has ended, to finish by themselves.
inline constexpr std::chrono::milliseconds kRuntimeStopGrace{300};

// How long a program the session bus started for an action (Builder::service) stays after the
// last call it served while it has no window, so that a few calls in a row reach one process.
inline constexpr std::chrono::milliseconds kServiceIdle{10000};

struct RunError {
    enum class Kind { Setup, Run };
    Kind kind;
    std::string text;
};

struct Automation {
    bool allowed = false;
    // The name WebKitWebDriver matches a session's browserName against.
    std::string application_name;
};

// The running application: its context, windows, managed state and runtime. One per process,
// created by Builder::run on the GUI thread.
class Application {
  public:
    const Context& context() const { return *context_; }
    runtime::Runtime& runtime() { return *runtime_; }
    Window* window(std::string_view label) const;
    // Shows and raises the application's windows: what a second start of the program asks.
    void present();

    // Shared state registered with Builder::manage; null if no state of that type exists.
    // Safe to call from any thread (the registry is fixed before the first window opens).
    template <typename T>
    std::shared_ptr<T> state() const {
        auto it = state_.find(std::type_index(typeid(T)));
        if (it == state_.end()) {
            return nullptr;
        }
        return std::any_cast<std::shared_ptr<T>>(it->second);
    }

  private:
    friend class Builder;
    friend struct ApplicationInternals;
    Application() = default;

    std::unique_ptr<Context> context_;
    std::map<std::type_index, std::any> state_;
    // After the state: the runtime is stopped (or left behind) before the state it may
    // reach is destroyed.
    std::unique_ptr<runtime::Runtime> runtime_;
    std::vector<std::unique_ptr<Window>> windows_;
    InvokeHandler invoke_handler_;
    PageGoneHook page_gone_;
    Automation automation_;
    glib::GObjectPtr<WebKitWebContext> web_context_;
    // The toolkit's application the windows belong to; it owns the session-bus name.
    GtkApplication* gtk_application_ = nullptr;
};

class Builder {
  public:
    template <typename T>
    Builder& manage(std::shared_ptr<T> state) {
        state_[std::type_index(typeid(T))] = std::move(state);
        return *this;
    }
    Builder& invoke_handler(InvokeHandler handler);
    Builder& setup(SetupHook hook);
    Builder& on_page_gone(PageGoneHook hook);
    Builder& on_loop_ended(LoopEndedHook hook);
    Builder& automation(Automation automation);
    // Whether the application is one instance per session: a later start asks the running
    // one (found on the session bus under the context's identifier) to present its window
    // and ends. Without a session bus every start runs on its own. On by default.
    Builder& single_instance(bool single);
    // An application action, exported on the session bus with the application (see
    // app_action.h).
    Builder& action(AppAction action);
    // The session bus started the program to serve a call (--gapplication-service): it opens
    // no window until an action or an activation asks for one, and without a window it ends
    // kServiceIdle after the last call. Needs single_instance.
    Builder& service(bool service);
    // This start runs the named action instead of opening the windows: in the running
    // instance when there is one (this process then ends), else here. The action must be one
    // of those given to `action`, taking a string exactly when `target` holds one.
    Builder& start_with_action(std::string name, std::optional<std::string> target);

    // Registers the application under the context's identifier, creates the configured
    // windows (for a service, once something asks for them), calls the setup hook once they
    // exist, and runs the GUI loop until the last window closes. Then calls the loop-ended
    // hook and stops the runtime, giving its running jobs kRuntimeStopGrace (queued ones
    // never run). A start that finds the application already running (single_instance)
    // hands over to it instead and answers RunEnd::handed_to_running_instance. Must be
    // called on the thread that becomes the GUI thread.
    std::expected<RunEnd, RunError> run(Context context);

  private:
    // The steps of run that set up or take apart the application.
    std::unique_ptr<Application> make_application(Context context);
    static void allow_automation(Application& app);
    static std::expected<void, RunError> open_window(Application& app, const WindowConfig& config);
    RunEnd teardown(std::unique_ptr<Application> app);
    // The first activation's work: the application, its windows, then the setup hook.
    std::expected<std::unique_ptr<Application>, RunError> open_application(
        Context context, GtkApplication* gtk_application);
    std::expected<RunEnd, RunError> ended_without_window(int status, bool runs_elsewhere) const;
    std::expected<void, RunError> check_start_action() const;
    // Registers on the session bus as the flags say; true when another process runs the
    // application (this one then hands over to it).
    std::expected<bool, RunError> register_application(GApplication* application) const;

    std::map<std::type_index, std::any> state_;
    InvokeHandler invoke_handler_;
    SetupHook setup_;
    PageGoneHook page_gone_;
    LoopEndedHook loop_ended_;
    Automation automation_;
    bool single_instance_ = true;
    std::vector<AppAction> actions_;
    bool service_ = false;
    struct StartAction {
        std::string name;
        std::optional<std::string> target;
    };
    std::optional<StartAction> start_action_;
};

}  // namespace fenra::webview
