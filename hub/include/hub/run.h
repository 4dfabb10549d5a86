#pragma once

#include <hub/options.h>

namespace fenra::hub {

// Builds and runs the application; returns the process's exit status once the window has
// closed. Start-up failures end the process with status 101 and a message on stderr.
int run(const Options& options);

}  // namespace fenra::hub
