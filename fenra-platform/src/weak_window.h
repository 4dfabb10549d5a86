#pragma once

#include <base/glib/gobject_ptr.h>
#include <gtk/gtk.h>

namespace fenra::platform {

// A reference to a window that does not keep it alive, for a handler that may outlast it or
// must not hold it past its destruction.
class WeakWindow {
  public:
    explicit WeakWindow(GtkWindow* window) { g_weak_ref_init(&ref_, window); }
    ~WeakWindow() { g_weak_ref_clear(&ref_); }
    WeakWindow(const WeakWindow&) = delete;
    WeakWindow& operator=(const WeakWindow&) = delete;

    // The window with a reference of the caller's while it lives; empty once it is gone.
    glib::GObjectPtr<GtkWindow> get() {
        return glib::GObjectPtr<GtkWindow>::adopt(GTK_WINDOW(g_weak_ref_get(&ref_)));
    }

  private:
    GWeakRef ref_;
};

}  // namespace fenra::platform
