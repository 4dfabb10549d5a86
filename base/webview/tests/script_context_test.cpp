// A pending reply keeps its message's JavaScript context (see Responder), so a command that
// answers late, such as the file chooser's, is often what lets the last context of the process
// go. The engine then takes its virtual machine apart, and the shared pointers it holds are
// released through this program's own copy of libstdc++'s bookkeeping. This case runs that
// end the way the bridge does: in the sanitizer build a false report there ends the process.
#include <base/glib/gobject_ptr.h>
#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <memory>
#include <string>

namespace fenra::webview {
namespace {

struct HeldContext {
    glib::GObjectPtr<JSCContext> context;
};

std::string evaluate(JSCContext* context, const char* code) {
    auto value = glib::GObjectPtr<JSCValue>::adopt(jsc_context_evaluate(context, code, -1));
    g_autofree gchar* text = jsc_value_to_string(value.get());
    return text;
}

void run_pending_sources() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

TEST(ScriptContext, TheLastContextEndsAndTheProcessGoesOn) {
    for (int round = 0; round < 3; ++round) {
        auto held = std::make_shared<HeldContext>(
            HeldContext{glib::GObjectPtr<JSCContext>::adopt(jsc_context_new())});
        EXPECT_EQ(
            evaluate(held->context.get(), "JSON.stringify({ok: [1, 2, 3].map((n) => n * 2)})"),
            R"({"ok":[2,4,6]})");
        g_autoptr(GBytes) bytes = g_bytes_new_static("{\"ok\":null}", 11);
        auto answer = glib::GObjectPtr<JSCValue>::adopt(
            jsc_value_new_string_from_bytes(held->context.get(), bytes));
        EXPECT_TRUE(jsc_value_is_string(answer.get()));
        answer.reset();
        held.reset();
        run_pending_sources();
    }
}

}  // namespace
}  // namespace fenra::webview
