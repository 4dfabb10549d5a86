#pragma once

#include <base/webview/application.h>

namespace fenra::hub {

// The start-up hook: fits the main window to its monitor's work area once, as soon as the
// window manager has framed it (at once when there is no frame to wait for). Every failure
// is silent; the window then stays as created.
void fit_main_window(webview::Application& app);

}  // namespace fenra::hub
