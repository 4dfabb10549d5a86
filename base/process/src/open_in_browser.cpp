#include <base/os/os_error.h>
#include <base/process/open_in_browser.h>
#include <base/process/process.h>
#include <base/text/white_space.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace fenra::process {

namespace {

// What exec's own PATH search uses when PATH is not set.
constexpr const char* kDefaultPath = "/bin:/usr/bin";

std::string browser_failure(int error_number) {
    return "Could not open the browser: " + os::os_error_text(error_number);
}

}  // namespace

std::expected<void, std::string> open_in_browser(std::string_view address) {
    const std::string_view trimmed = text::trim_white_space(address);
    const bool secure = trimmed.starts_with("https://") || trimmed.starts_with("http://127.0.0.1:");
    // An argument cannot carry a NUL byte; cutting the address there would open another one.
    if (!secure || trimmed.find('\0') != std::string_view::npos) {
        return std::unexpected(std::string("Only a secure web address can be opened"));
    }
    const char* path_value = std::getenv("PATH");
    const auto opener = find_in_path("xdg-open", path_value != nullptr ? path_value : kDefaultPath);
    if (!opener) {
        return std::unexpected(browser_failure(opener.error()));
    }
    // Started detached: never waited for, and never left behind as a zombie.
    const std::vector<std::string> arguments = {std::string(trimmed)};
    if (auto started = spawn_detached(*opener, arguments); !started) {
        return std::unexpected(browser_failure(started.error()));
    }
    return {};
}

}  // namespace fenra::process
