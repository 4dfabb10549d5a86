#pragma once

#include <functional>
#include <optional>
#include <string>

namespace fenra::webview {

class Application;
struct Launch;

// What an application action takes: nothing, or one string (GLib's "s").
enum class ActionParameter { none, string };

// An action handler's view of the shell, on the GUI thread, for the one call it is given.
class ActionCall {
  public:
    // The string the action was given; empty for an action that takes none.
    const std::optional<std::string>& target() const { return target_; }
    // The application once its windows have opened; null before. A program started by the
    // session bus for an action opens nothing until an action asks for its windows.
    Application* application() const;
    // Opens the application's windows if they are not open yet, as a first start does, then
    // shows and raises them. Null when they could not be opened: the run then ends with that
    // failure.
    Application* present() const;

  private:
    friend struct Launch;
    ActionCall(Launch& launch, std::optional<std::string> target)
        : launch_(launch), target_(std::move(target)) {}

    Launch& launch_;
    std::optional<std::string> target_;
};

// One of the application's actions: the desktop runs it by name (a desktop entry's action,
// `gapplication action`, org.gtk.Actions or org.freedesktop.Application over the session
// bus), whether the program is running or the bus starts it for the call. A target of
// another type than `parameter` is refused by GLib before `run` is called.
struct AppAction {
    std::string name;
    ActionParameter parameter = ActionParameter::none;
    std::function<void(const ActionCall&)> run;
};

}  // namespace fenra::webview
