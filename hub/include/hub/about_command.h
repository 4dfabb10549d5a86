#pragma once

#include <hub/command_table.h>

namespace fenra::hub::commands {

// The build facts for the About section. Never fails.
Result about_info(Call& call);

}  // namespace fenra::hub::commands
