#include <base/os/os_error.h>
#include <base/process/open_in_browser.h>
#include <base/process/process.h>
#include <base/text/white_space.h>
#include <base/url/as_written.h>

#include <optional>
#include <string>
#include <vector>

namespace fenra::process {

namespace {

// What exec's own PATH search uses when PATH is not set.
constexpr const char* kDefaultPath = "/bin:/usr/bin";

std::string browser_failure(int error_number) {
    return "Could not open the browser: " + os::os_error_text(error_number);
}

// Whether the opener may be handed `address`: https, or http to the sign-in's loopback
// listener (127.0.0.1 with a port), read by the URL parser and as it is written, since the
// browser gets the text.
bool secure(std::string_view address) {
    // An argument cannot carry a NUL byte; cutting the address there would open another one.
    if (address.find('\0') != std::string_view::npos) {
        return false;
    }
    const auto read = url::parse_as_written(address);
    return read && (read->url.scheme() == "https" ||
                    (read->url.scheme() == "http" && read->authority.host == "127.0.0.1" &&
                     read->authority.port.has_value()));
}

}  // namespace

std::expected<void, std::string> open_in_browser(std::string_view address,
                                                 const os::EnvLookup& env) {
    const std::string_view trimmed = text::trim_white_space(address);
    if (!secure(trimmed)) {
        return std::unexpected(std::string("Only a secure web address can be opened"));
    }
    const std::optional<std::string> path_value = env("PATH");
    const auto opener = find_in_path("xdg-open", path_value ? *path_value : kDefaultPath);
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
