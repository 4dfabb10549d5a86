/*
 * Answers the window's title bar commands: appearance and control installation go to the
 * platform's caption code, while the others give a fixed answer or only check their arguments.
 */
#include <base/expected/try.h>
#include <fenra/platform/caption.h>
#include <hub/titlebar_commands.h>

namespace fenra::hub::commands {

// The answer keeps the record's member order (platform, style, layout, icons, cornerRadius).
Result titlebar_appearance(Call& /*unused*/) {
    return platform::caption::to_json(platform::caption::appearance());
}

Result titlebar_install(Call& call) {
    GtkWindow* window = call.window != nullptr ? call.window->gtk_window() : nullptr;
    if (window == nullptr) {
        return std::unexpected("The window's native handle is not available.");
    }
    platform::caption::install_controls(window);
    return nullptr;
}

Result titlebar_default(Call& /*unused*/) {
    return true;
}

Result titlebar_max_hovered(Call& /*unused*/) {
    return false;
}

// Stops at the first of the four keys that is missing or not a number and returns that error; the
// numbers themselves are not used.
Result titlebar_set_max_button(Call& call) {
    for (const char* key : {"x", "y", "width", "height"}) {
        FENRA_TRY(call.args.number(key));
    }
    return nullptr;
}

}  // namespace fenra::hub::commands
