/*
 * Carries out the window and event operations that a page asks for by name. The table ties each
 * name to its handler, to the surface and method the page sees, and to its argument names; callers
 * look an entry up and run its handler. A handler reads its arguments from the call's JSON,
 * refuses with a message when they do not fit, and otherwise acts on a window. That is the calling
 * window, except in emit_to, which finds its target by label. Nothing is remembered here between
 * calls.
 */
#include <base/webview/application.h>
#include <base/webview/shell_operations.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

namespace fenra::webview {

namespace {

constexpr const char* kNoButtonPressed = "no mouse button is pressed on the window";
constexpr const char* kBadColour = "the colour must be four numbers from 0 to 255";
constexpr const char* kBadEventName = "the event name must be a string";

// Arguments that are no object, a missing key and a value of another type all give nullopt. The
// key is tested first because subscripting a const JSON object with a missing key is undefined.
std::optional<std::string> string_arg(const nlohmann::json& args, const char* key) {
    if (args.is_object() && args.contains(key) && args[key].is_string()) {
        return args[key].get<std::string>();
    }
    return std::nullopt;
}

// The result points into `args` and is good only as long as they are. A key whose value is null
// gives a pointer to that JSON null, not nullptr.
const nlohmann::json* member_arg(const nlohmann::json& args, const char* key) {
    return args.is_object() && args.contains(key) ? &args[key] : nullptr;
}

// Success with nothing to report: the nullptr becomes a JSON null as the value.
ShellResult done() {
    return nullptr;
}

ShellResult minimize(ShellCall& call) {
    call.window.minimize();
    return done();
}

ShellResult toggle_maximize(ShellCall& call) {
    call.window.toggle_maximize();
    return done();
}

ShellResult close(ShellCall& call) {
    call.window.close();
    return done();
}

ShellResult start_dragging(ShellCall& call) {
    // The window needs the press that the drag grows out of. A request that comes after the
    // release, or a second one for the same press, is refused.
    if (!call.window.start_dragging()) {
        return std::unexpected(kNoButtonPressed);
    }
    return done();
}

ShellResult start_resize_dragging(ShellCall& call) {
    const auto edge_name = string_arg(call.args, "value");
    // A missing name and an unknown one end in the same refusal. Names match exactly: "North" is
    // an edge, "north" is not.
    const auto edge = edge_name ? resize_edge_from_name(*edge_name) : std::nullopt;
    if (!edge) {
        return std::unexpected("unknown resize direction");
    }
    if (!call.window.start_resize_dragging(*edge)) {
        return std::unexpected(kNoButtonPressed);
    }
    return done();
}

ShellResult is_maximized(ShellCall& call) {
    return call.window.is_maximized();
}

// The four numbers are red, green, blue and alpha. Alpha runs to 255 as well, so an alpha of 1 is
// almost transparent. The window is touched only once all four have passed, so a refused colour
// changes nothing.
ShellResult set_background_color(ShellCall& call) {
    const nlohmann::json* value = member_arg(call.args, "value");
    if (value == nullptr || !value->is_array() || value->size() != 4) {
        return std::unexpected(kBadColour);
    }
    std::array<std::uint8_t, 4> rgba{};
    for (std::size_t i = 0; i < rgba.size(); ++i) {
        const auto& part = (*value)[i];
        // The range is tested on the double, since casting one that does not fit eight bits is
        // undefined. Fractions are cut off by the cast: 127.9 becomes 127, while 255.5 is refused
        // here.
        if (!part.is_number() || part.get<double>() < 0 || part.get<double>() > 255) {
            return std::unexpected(kBadColour);
        }
        rgba[i] = static_cast<std::uint8_t>(part.get<double>());
    }
    call.window.set_background_color(rgba);
    return done();
}

// Any string will do as a name, so pages can listen for events of their own making as well as the
// window's.
ShellResult listen(ShellCall& call) {
    const auto event = string_arg(call.args, "event");
    if (!event) {
        return std::unexpected(kBadEventName);
    }
    call.window.listen(*event);
    return done();
}

ShellResult unlisten(ShellCall& call) {
    const auto event = string_arg(call.args, "event");
    if (!event) {
        return std::unexpected(kBadEventName);
    }
    call.window.unlisten(*event);
    return done();
}

// A payload left out is sent as JSON null. The result is success even when the target does not
// listen for the event, as Window::emit then drops it silently.
ShellResult emit_from(Window& target, const nlohmann::json& args, const std::string& event) {
    const nlohmann::json* payload = member_arg(args, "payload");
    target.emit(event, payload != nullptr ? *payload : nlohmann::json());
    return done();
}

// Reaches the calling window alone; emit_to is the way to another.
ShellResult emit(ShellCall& call) {
    const auto event = string_arg(call.args, "event");
    if (!event) {
        return std::unexpected(kBadEventName);
    }
    return emit_from(call.window, call.args, *event);
}

ShellResult emit_to(ShellCall& call) {
    const auto event = string_arg(call.args, "event");
    if (!event) {
        return std::unexpected(kBadEventName);
    }
    const auto label = string_arg(call.args, "target");
    // A label that is missing or not a string leaves the target null, and so shares the refusal
    // for an unknown window.
    Window* target = label ? call.app.window(*label) : nullptr;
    if (target == nullptr) {
        return std::unexpected("there is no such window");
    }
    return emit_from(*target, call.args, *event);
}

// Each name here must be the key that the handler reads from the arguments.
constexpr std::string_view kValue[] = {"value"};
constexpr std::string_view kEvent[] = {"event"};
constexpr std::string_view kEventPayload[] = {"event", "payload"};
constexpr std::string_view kTargetEventPayload[] = {"target", "event", "payload"};

using enum ShellSurface;

// In the order the page sees the current window's methods.
constexpr std::array kOperations = {
    ShellOperation{"window.minimize", CurrentWindow, "minimize", {}, minimize},
    ShellOperation{"window.toggle_maximize", CurrentWindow, "toggleMaximize", {}, toggle_maximize},
    ShellOperation{"window.close", CurrentWindow, "close", {}, close},
    ShellOperation{"window.start_dragging", CurrentWindow, "startDragging", {}, start_dragging},
    ShellOperation{"window.start_resize_dragging", CurrentWindow, "startResizeDragging", kValue,
                   start_resize_dragging},
    ShellOperation{"window.is_maximized", CurrentWindow, "isMaximized", {}, is_maximized},
    ShellOperation{"window.set_background_color", CurrentWindow, "setBackgroundColor", kValue,
                   set_background_color},
    ShellOperation{"event.listen", Listener, "listen", kEvent, listen},
    ShellOperation{"event.unlisten", Listener, "unlisten", kEvent, unlisten},
    ShellOperation{"event.emit", Event, "emit", kEventPayload, emit},
    ShellOperation{"event.emit_to", Event, "emitTo", kTargetEventPayload, emit_to},
};

}  // namespace

std::span<const ShellOperation> shell_operations() {
    return kOperations;
}

// Goes by the dotted name, such as "window.close", not by the page's method name. The result
// points into the static table and stays valid; an unknown name gives null.
const ShellOperation* find_shell_operation(std::string_view name) {
    const auto* it = std::ranges::find(kOperations, name, &ShellOperation::name);
    return it == kOperations.end() ? nullptr : &*it;
}

std::vector<std::string> shell_operation_names() {
    std::vector<std::string> names;
    names.reserve(kOperations.size());
    for (const ShellOperation& operation : kOperations) {
        names.emplace_back(operation.name);
    }
    return names;
}

}  // namespace fenra::webview
