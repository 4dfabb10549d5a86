#include <base/runtime/gui_thread.h>
#include <base/webview/request.h>

#include "internal.h"

#include <atomic>

namespace fenra::webview {

namespace {

bool on_gui_thread() { return g_main_context_is_owner(g_main_context_default()) != FALSE; }

std::string dump(const nlohmann::ordered_json& value) {
    // Paths and texts from the system may hold invalid UTF-8; they must not stop an answer.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

// One pending reply to the page. The WebKit objects are only touched on the GUI thread.
struct Responder::Target {
    Target(WebKitScriptMessageReply* pending, JSCContext* js)
        : reply(webkit_script_message_reply_ref(pending)),
          context(static_cast<JSCContext*>(g_object_ref(js))) {}
    Target(const Target&) = delete;
    Target& operator=(const Target&) = delete;
    ~Target() {
        nlohmann::ordered_json envelope = nlohmann::ordered_json::object();
        envelope["err"] = "the command ended without an answer";
        settle(dump(envelope));
    }

    void settle(std::string envelope) {
        if (settled.exchange(true)) {
            return;
        }
        auto deliver = [reply = reply, context = context, envelope = std::move(envelope)] {
            GBytes* bytes = g_bytes_new(envelope.data(), envelope.size());
            JSCValue* value = jsc_value_new_string_from_bytes(context, bytes);
            webkit_script_message_reply_return_value(reply, value);
            g_object_unref(value);
            g_bytes_unref(bytes);
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        };
        if (on_gui_thread()) {
            deliver();
        } else {
            runtime::post_to_gui(std::move(deliver));
        }
    }

    WebKitScriptMessageReply* reply;
    JSCContext* context;
    std::atomic<bool> settled{false};
};

void Responder::resolve(const nlohmann::ordered_json& answer) const {
    nlohmann::ordered_json envelope = nlohmann::ordered_json::object();
    envelope["ok"] = answer;
    target_->settle(dump(envelope));
}

void Responder::reject(const std::string& message) const {
    nlohmann::ordered_json envelope = nlohmann::ordered_json::object();
    envelope["err"] = message;
    target_->settle(dump(envelope));
}

namespace {

struct BridgeBinding {
    Application* app;
    Window* window;
};

std::string not_allowed(std::string_view name) {
    return "Command " + std::string(name) + " not allowed by ACL";
}

// The shell's own operations, reached after the permission check.
void run_shell_operation(Application& app, Window& window, const std::string& name,
                         const nlohmann::json& args, const Responder& responder) {
    auto string_arg = [&](const char* key) -> std::optional<std::string> {
        if (args.is_object() && args.contains(key) && args[key].is_string()) {
            return args[key].get<std::string>();
        }
        return std::nullopt;
    };

    if (name == "window.minimize") {
        window.minimize();
    } else if (name == "window.toggle_maximize") {
        window.toggle_maximize();
    } else if (name == "window.close") {
        window.close();
    } else if (name == "window.start_dragging") {
        if (!window.start_dragging()) {
            return responder.reject("no mouse button is pressed on the window");
        }
    } else if (name == "window.start_resize_dragging") {
        const auto edge_name = string_arg("value");
        const auto edge = edge_name ? resize_edge_from_name(*edge_name) : std::nullopt;
        if (!edge) {
            return responder.reject("unknown resize direction");
        }
        if (!window.start_resize_dragging(*edge)) {
            return responder.reject("no mouse button is pressed on the window");
        }
    } else if (name == "window.is_maximized") {
        return responder.resolve(window.is_maximized());
    } else if (name == "window.set_background_color") {
        const nlohmann::json* value = args.is_object() && args.contains("value") ? &args["value"]
                                                                                 : nullptr;
        if (value == nullptr || !value->is_array() || value->size() != 4) {
            return responder.reject("the colour must be four numbers from 0 to 255");
        }
        std::array<std::uint8_t, 4> rgba{};
        for (std::size_t i = 0; i < 4; ++i) {
            const auto& part = (*value)[i];
            if (!part.is_number() || part.get<double>() < 0 || part.get<double>() > 255) {
                return responder.reject("the colour must be four numbers from 0 to 255");
            }
            rgba[i] = static_cast<std::uint8_t>(part.get<double>());
        }
        window.set_background_color(rgba);
    } else if (name == "event.listen" || name == "event.unlisten") {
        const auto event = string_arg("event");
        if (!event) {
            return responder.reject("the event name must be a string");
        }
        name == "event.listen" ? window.listen(*event) : window.unlisten(*event);
    } else if (name == "event.emit" || name == "event.emit_to") {
        const auto event = string_arg("event");
        if (!event) {
            return responder.reject("the event name must be a string");
        }
        Window* target = &window;
        if (name == "event.emit_to") {
            const auto label = string_arg("target");
            target = label ? app.window(*label) : nullptr;
            if (target == nullptr) {
                return responder.reject("there is no such window");
            }
        }
        const auto payload = args.is_object() && args.contains("payload") ? args["payload"]
                                                                         : nlohmann::json();
        target->emit(*event, payload);
    } else {
        // Listed in a capability but not provided by this shell (the update and process
        // services are never carried).
        return responder.reject(not_allowed(name));
    }
    responder.resolve(nullptr);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer data) {
    auto* binding = static_cast<BridgeBinding*>(data);
    Responder responder(std::make_shared<Responder::Target>(reply, jsc_value_get_context(message)));

    // Only our own page may speak to the host: a view that navigated elsewhere is refused.
    const char* uri = webkit_web_view_get_uri(binding->window->web_view());
    const std::string origin = std::string(kAssetOrigin) + "/";
    if (uri == nullptr || !std::string_view(uri).starts_with(origin)) {
        responder.reject("the request did not come from the application's page");
        return TRUE;
    }
    if (!jsc_value_is_string(message)) {
        responder.reject("the request is not a JSON text");
        return TRUE;
    }
    // As bytes, so that a NUL in a hand-made message is seen rather than ending the text.
    g_autoptr(GBytes) bytes = jsc_value_to_string_as_bytes(message);
    gsize size = 0;
    const auto* bytes_data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    auto request = decode_request(std::string_view(bytes_data != nullptr ? bytes_data : "", size));
    if (!request) {
        responder.reject(request.error());
        return TRUE;
    }
    dispatch(*binding->app, *binding->window, std::move(request->name), std::move(request->args),
             std::move(responder));
    return TRUE;
}

}  // namespace

void dispatch(Application& app, Window& window, std::string name, nlohmann::json args,
              Responder responder) {
    if (is_shell_operation(name)) {
        if (!operation_allowed(app.context().capabilities, window.label(), name)) {
            return responder.reject(not_allowed(name));
        }
        return run_shell_operation(app, window, name, args, responder);
    }
    const auto& handler = ApplicationInternals::invoke_handler(app);
    if (!handler) {
        return responder.reject("Command " + name + " not found");
    }
    handler(app, Request{std::move(name), std::move(args), &window}, std::move(responder));
}

void install_bridge(Application& app, Window& window, WebKitUserContentManager* manager) {
    const std::string source = bridge_script(window.label());
    WebKitUserScript* script = webkit_user_script_new(
        source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);

    webkit_user_content_manager_register_script_message_handler_with_reply(
        manager, kBridgeHandlerName, nullptr);
    const std::string signal = std::string("script-message-with-reply-received::") +
                               kBridgeHandlerName;
    g_signal_connect_data(
        manager, signal.c_str(), G_CALLBACK(on_message), new BridgeBinding{&app, &window},
        [](gpointer data, GClosure*) { delete static_cast<BridgeBinding*>(data); },
        static_cast<GConnectFlags>(0));
}

}  // namespace fenra::webview
