#pragma once

#include <string>

namespace fenra::os {

// The system's text for an error number followed by its number, as people are shown it:
// "Permission denied (os error 13)".
std::string os_error_text(int error_number);

}  // namespace fenra::os
