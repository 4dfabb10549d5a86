#pragma once

#include <functional>

namespace fenra::runtime {

// Work for the GUI thread. Move-only, so that it may own what it hands over (a reference to
// a GLib object, a pending reply) and release it when it is done or dropped.
using GuiJob = std::move_only_function<void()>;

// Queues `job` to run on the thread that runs the default GLib main context (the GUI
// thread), after the current dispatch returns. Safe to call from any thread, including
// the GUI thread itself, where it defers rather than runs inline. A job that never runs
// (its main context goes away first) is destroyed unrun, releasing what it owns.
void post_to_gui(GuiJob job);

}  // namespace fenra::runtime
