/*
 * Answers with the application's own name and version from its context, plus the shell's version
 * constant.
 */
#include <fenra/about/about.h>
#include <hub/about_command.h>

namespace fenra::hub::commands {

Result about_info(Call& call) {
    const auto& context = call.app.context();
    return about::about(context.product_name, context.version, webview::kShellVersion);
}

}  // namespace fenra::hub::commands
