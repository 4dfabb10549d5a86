#include "ready_wait.h"

#include <base/glib/callback_data.h>

#include <memory>
#include <utility>

namespace fenra::webview {

namespace {

// Settles once the page's ready promise has, whichever way it went (a page that fails its
// start is ready all the same); answers at once when the page has no such promise.
constexpr const char* kAwaitReady =
    "const ready = window[name];"
    "if (ready && typeof ready.then === 'function') { try { await ready; } catch (e) {} }"
    "return true;";

// The fonts the page uses have loaded and the engine has drawn two frames.
constexpr const char* kAwaitPainted =
    "await document.fonts.ready;"
    "await new Promise((painted) => requestAnimationFrame(() => requestAnimationFrame(painted)));"
    "return true;";

// Runs `body` as an async function in the page and calls `answered` once it has returned or
// failed, whichever: a page whose script fails is not held up by it. Once `cancellable` is
// cancelled `answered` is dropped unrun.
void call_in_page(WebKitWebView* view, const char* body, GVariant* arguments,
                  GCancellable* cancellable, std::function<void()> answered) {
    struct Call {
        std::function<void()> answered;
        glib::GObjectPtr<GCancellable> cancellable;
    };
    webkit_web_view_call_async_javascript_function(
        view, body, -1, arguments, nullptr, nullptr, cancellable,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            const std::unique_ptr<Call> call = glib::take_back<Call>(data);
            g_autoptr(GError) error = nullptr;
            g_autoptr(JSCValue) value = webkit_web_view_call_async_javascript_function_finish(
                WEBKIT_WEB_VIEW(source), result, &error);
            if (!g_cancellable_is_cancelled(call->cancellable.get())) {
                call->answered();
            }
        },
        glib::hand_over(std::make_unique<Call>(
            Call{std::move(answered), glib::GObjectPtr<GCancellable>::ref(cancellable)})));
}

}  // namespace

ReadyWait::ReadyWait(WebKitWebView* view, std::string promise)
    : view_(view), promise_(std::move(promise)) {
    load_ = g_signal_connect(view_, "load-changed", G_CALLBACK(on_load), this);
}

ReadyWait::~ReadyWait() {
    g_cancellable_cancel(cancellable_.get());
    if (load_ != 0) {
        g_signal_handler_disconnect(view_, load_);
    }
}

void ReadyWait::when_settled(std::function<void()> settled) {
    if (settled_) {
        settled();
        return;
    }
    waiting_.push_back(std::move(settled));
    if (loaded_) {
        ask_page();
    }
}

void ReadyWait::when_painted(std::function<void()> painted) {
    when_settled([this, painted = std::move(painted)] {
        call_in_page(view_, kAwaitPainted, nullptr, cancellable_.get(), painted);
    });
}

void ReadyWait::on_load(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
    auto* wait = static_cast<ReadyWait*>(self);
    if (event != WEBKIT_LOAD_FINISHED) {
        return;
    }
    g_signal_handler_disconnect(view, std::exchange(wait->load_, 0));
    wait->loaded_ = true;
    if (!wait->waiting_.empty()) {
        wait->ask_page();
    }
}

void ReadyWait::ask_page() {
    if (std::exchange(asked_, true)) {
        return;
    }
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "name", "s", promise_.c_str());
    call_in_page(view_, kAwaitReady, g_variant_dict_end(&arguments), cancellable_.get(),
                 [this] { settle(); });
}

void ReadyWait::settle() {
    settled_ = true;
    for (auto& settled : std::exchange(waiting_, {})) {
        settled();
    }
}

}  // namespace fenra::webview
