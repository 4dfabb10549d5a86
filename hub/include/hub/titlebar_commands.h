#pragma once

#include <hub/command_table.h>

namespace fenra::hub::commands {

// How the desktop's own caption looks (layout, icons, corner radius), read afresh.
Result titlebar_appearance(Call& call);
// Makes the calling window frameless: no desktop frame, rounded corners, shadow, edge resize.
Result titlebar_install(Call& call);
// The page draws its own caption unless the person chose the system's.
Result titlebar_default(Call& call);
// Snap-layout hover of the maximise button exists only on another platform.
Result titlebar_max_hovered(Call& call);
// Takes the maximise button's rectangle; it has no effect here, only its arguments are read.
Result titlebar_set_max_button(Call& call);

}  // namespace fenra::hub::commands
