#include <base/os/os_error.h>

#include <cstring>

namespace fenra::os {

std::string os_error_text(int error_number) {
    // The GNU strerror_r: thread-safe, answers a pointer that may or may not be `buffer`.
    char buffer[256];
    const char* text = ::strerror_r(error_number, buffer, sizeof buffer);
    return std::string(text) + " (os error " + std::to_string(error_number) + ")";
}

}  // namespace fenra::os
