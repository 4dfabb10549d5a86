#pragma once

#include <gtk/gtk.h>

#include <functional>

namespace fenra::webview {

// How long to wait, after a window is mapped, for a window manager that says it reports
// frame extents to report the window's.
inline constexpr unsigned kFrameWaitMs = 2000;

// Calls `ready` once, on the GUI thread, as soon as the outer size of `window` (its frame
// extents as GDK reads them) counts the window manager's frame. A window manager frames a
// window only after it is shown, so before then the outer size equals the inner size.
//
// Ready when the window is mapped and, under an X11 window manager that promises
// _NET_FRAME_EXTENTS, once the manager has set them on the window; a manager that promises
// them but does not set them is waited for kFrameWaitMs. A hidden window is ready at once.
// A window destroyed before then never calls `ready`.
void when_framed(GtkWindow* window, std::function<void()> ready);

}  // namespace fenra::webview
