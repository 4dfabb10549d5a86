#pragma once

#include <gtk/gtk.h>

namespace fenra::platform::caption::native_resize_handles {

// Adds the press gesture that starts a window resize from within a few pixels of any edge.
// It sees presses in the capture phase, before the web view, and claims only those it acts
// on. The gesture lives until the window is destroyed.
void install(GtkWindow* window);

}  // namespace fenra::platform::caption::native_resize_handles
