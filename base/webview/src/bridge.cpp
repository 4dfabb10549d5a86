#include <base/glib/callback_data.h>
#include <base/runtime/gui_thread.h>
#include <base/webview/request.h>
#include <base/webview/shell_operations.h>

#include <atomic>
#include <memory>
#include <utility>

#include "internal.h"

namespace fenra::webview {

namespace {

bool on_gui_thread() {
    return g_main_context_is_owner(g_main_context_default()) != FALSE;
}

std::string dump(const nlohmann::ordered_json& value) {
    // Paths and texts from the system may hold invalid UTF-8; they must not stop an answer.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Owns one reference to a pending script message reply (a boxed type, not a GObject).
class ScriptReplyPtr {
  public:
    explicit ScriptReplyPtr(WebKitScriptMessageReply* reply)
        : reply_(webkit_script_message_reply_ref(reply)) {}
    ScriptReplyPtr(ScriptReplyPtr&& other) noexcept
        : reply_(std::exchange(other.reply_, nullptr)) {}
    ScriptReplyPtr& operator=(ScriptReplyPtr&&) = delete;
    ScriptReplyPtr(const ScriptReplyPtr&) = delete;
    ScriptReplyPtr& operator=(const ScriptReplyPtr&) = delete;
    ~ScriptReplyPtr() {
        if (reply_ != nullptr) {
            webkit_script_message_reply_unref(reply_);
        }
    }

    [[nodiscard]] WebKitScriptMessageReply* get() const { return reply_; }

  private:
    WebKitScriptMessageReply* reply_;
};

// Hands `envelope` to the page, if it is still there. GUI thread only.
//
// A page that is gone asked in a document that no longer exists, or in a web process that
// ended: its reply is only closed, so that the engine lets go of it, and the answer goes
// nowhere.
void deliver(const ScriptReplyPtr& reply, const glib::GObjectPtr<JSCContext>& context,
             const Page& page, const std::string& envelope) {
    if (!page.alive()) {
        webkit_script_message_reply_return_error_message(reply.get(),
                                                         "the page that asked has gone");
        return;
    }
    g_autoptr(GBytes) bytes = g_bytes_new(envelope.data(), envelope.size());
    auto value =
        glib::GObjectPtr<JSCValue>::adopt(jsc_value_new_string_from_bytes(context.get(), bytes));
    webkit_script_message_reply_return_value(reply.get(), value.get());
}

}  // namespace

// One pending reply to the page. The WebKit objects are only touched on the GUI thread: the
// one settling call moves them into the delivery, which runs there.
struct Responder::Target {
    Target(WebKitScriptMessageReply* pending, JSCContext* js, std::shared_ptr<const Page> asker)
        : reply(pending), context(glib::GObjectPtr<JSCContext>::ref(js)), page(std::move(asker)) {}
    Target(const Target&) = delete;
    Target& operator=(const Target&) = delete;
    // The answer is written out: a destructor must not throw, and the JSON library may.
    ~Target() { settle(R"({"err":"the command ended without an answer"})"); }

    void settle(std::string envelope) {
        if (settled.exchange(true)) {
            return;
        }
        auto delivery = [reply = std::move(reply), context = std::move(context),
                         page = std::move(page), envelope = std::move(envelope)] {
            deliver(reply, context, *page, envelope);
        };
        if (on_gui_thread()) {
            delivery();
        } else {
            runtime::post_to_gui(std::move(delivery));
        }
    }

    ScriptReplyPtr reply;
    glib::GObjectPtr<JSCContext> context;
    std::shared_ptr<const Page> page;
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
    const ShellOperation* operation = find_shell_operation(name);
    if (operation == nullptr) {
        // Listed in a capability but not provided by this shell (the update and process
        // services are never carried).
        responder.reject(not_allowed(name));
        return;
    }
    ShellCall call{app, window, args};
    const ShellResult result = operation->run(call);
    if (result) {
        responder.resolve(*result);
    } else {
        responder.reject(result.error());
    }
}

gboolean on_message(WebKitUserContentManager* /*unused*/, JSCValue* message,
                    WebKitScriptMessageReply* reply, gpointer data) {
    auto* binding = static_cast<BridgeBinding*>(data);
    Responder responder(std::make_shared<Responder::Target>(reply, jsc_value_get_context(message),
                                                            binding->window->page()));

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
            responder.reject(not_allowed(name));
            return;
        }
        run_shell_operation(app, window, name, args, responder);
        return;
    }
    const auto& handler = ApplicationInternals::invoke_handler(app);
    if (!handler) {
        responder.reject("Command " + name + " not found");
        return;
    }
    handler(app, Request{std::move(name), std::move(args), &window, window.page()},
            std::move(responder));
}

void install_bridge(Application& app, Window& window, WebKitUserContentManager* manager) {
    const std::string source = bridge_script(window.label());
    g_autoptr(WebKitUserScript) script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);

    webkit_user_content_manager_register_script_message_handler_with_reply(
        manager, kBridgeHandlerName, nullptr);
    const std::string signal =
        std::string("script-message-with-reply-received::") + kBridgeHandlerName;
    g_signal_connect_data(
        manager, signal.c_str(), G_CALLBACK(on_message),
        glib::hand_over(std::make_unique<BridgeBinding>(BridgeBinding{&app, &window})),
        glib::free_closure_data<BridgeBinding>, GConnectFlags{});
}

}  // namespace fenra::webview
