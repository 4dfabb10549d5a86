#include <base/glib/callback_data.h>
#include <base/runtime/gui_thread.h>
#include <glib.h>

#include <memory>

#if defined(__SANITIZE_THREAD__)
// GLib hands the job to the GUI thread under its own locks, which ThreadSanitizer cannot see
// (GLib is not built with it); these tell it that the hand-over orders the two threads.
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace fenra::runtime {

namespace {

void handed_over(void* job) {
#if defined(__SANITIZE_THREAD__)
    __tsan_release(job);
#else
    (void)job;
#endif
}

void taken_over(void* job) {
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(job);
#else
    (void)job;
#endif
}

}  // namespace

void post_to_gui(GuiJob job) {
    // GLib holds the job from here until its destroy notify, which frees it whether it ran
    // or not.
    gpointer held = glib::hand_over(std::make_unique<GuiJob>(std::move(job)));
    handed_over(held);
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            taken_over(data);
            (*static_cast<GuiJob*>(data))();
            return G_SOURCE_REMOVE;
        },
        held,
        [](gpointer data) {
            taken_over(data);
            glib::free_data<GuiJob>(data);
        });
}

}  // namespace fenra::runtime
