#pragma once

#include <base/runtime/runtime.h>
#include <base/webview/config.h>
#include <base/webview/invoke.h>
#include <base/webview/window.h>

#include <any>
#include <expected>
#include <functional>
#include <map>
#include <memory>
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
using PageLoadedHook = std::function<void(Application&, Window&)>;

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
    std::unique_ptr<runtime::Runtime> runtime_;
    std::map<std::type_index, std::any> state_;
    std::vector<std::unique_ptr<Window>> windows_;
    InvokeHandler invoke_handler_;
    PageLoadedHook page_loaded_;
    Automation automation_;
    glib::GObjectPtr<WebKitWebContext> web_context_;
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
    Builder& on_page_loaded(PageLoadedHook hook);
    Builder& automation(Automation automation);

    // Creates the configured windows, calls the setup hook once they exist, and runs the GUI
    // loop until the last window closes. Must be called on the thread that becomes the GUI
    // thread.
    std::expected<void, RunError> run(Context context);

private:
    std::map<std::type_index, std::any> state_;
    InvokeHandler invoke_handler_;
    SetupHook setup_;
    PageLoadedHook page_loaded_;
    Automation automation_;
};

}  // namespace fenra::webview
