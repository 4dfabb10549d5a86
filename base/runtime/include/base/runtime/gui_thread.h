#pragma once

#include <functional>

namespace fenra::runtime {

// Queues `fn` to run on the thread that runs the default GLib main context (the GUI
// thread), after the current dispatch returns. Safe to call from any thread, including
// the GUI thread itself, where it defers rather than runs inline.
void post_to_gui(std::function<void()> fn);

}  // namespace fenra::runtime
