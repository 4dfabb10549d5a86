#pragma once

#include <glib-object.h>

#include <memory>

namespace fenra::glib {

// Data for a C callback travels as a gpointer; these keep who owns it in one place. The caller
// hands a unique_ptr's object over to GLib, and whatever ends the wait takes it back: the
// callback that finishes (GIO calls an async callback on cancellation too), or the destroy
// notify of a signal handler or a source, which GLib calls on every path.
template <typename T>
gpointer hand_over(std::unique_ptr<T> data) {
    return data.release();
}

template <typename T>
std::unique_ptr<T> take_back(gpointer data) {
    return std::unique_ptr<T>(static_cast<T*>(data));
}

// A GDestroyNotify for data handed over with hand_over<T>.
template <typename T>
void free_data(gpointer data) {
    take_back<T>(data);
}

// A GClosureNotify, for g_signal_connect_data.
template <typename T>
void free_closure_data(gpointer data, GClosure* /*closure*/) {
    take_back<T>(data);
}

}  // namespace fenra::glib
