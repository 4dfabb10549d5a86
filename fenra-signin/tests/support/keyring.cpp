#include "keyring.h"

#include <chrono>

#include "child_process.h"

namespace fenra::signin::testing {
namespace {

using namespace std::chrono_literals;

int secret_tool(const std::string& script, const std::string& app_id, const std::string& secret,
                const std::string& bus, std::string* output = nullptr) {
    // The secret travels on standard input, as secret-tool reads it; sh puts it there.
    ChildProcess tool({"sh", "-c", script, "sh", app_id, secret},
                      {"DBUS_SESSION_BUS_ADDRESS=" + bus});
    return tool.finish(20s, output);
}

}  // namespace

std::optional<std::string> keyring_item(const std::string& app_id, const std::string& bus) {
    std::string output;
    if (secret_tool("secret-tool lookup application \"$1\"", app_id, "", bus, &output) != 0) {
        return std::nullopt;
    }
    return output;
}

bool store_keyring_item(const std::string& app_id, const std::string& secret,
                        const std::string& bus) {
    // The token store looks items up under its schema's name as well.
    return secret_tool(
               "printf %s \"$2\" | secret-tool store --label=test "
               "xdg:schema com.fenraoffice.AccountToken application \"$1\"",
               app_id, secret, bus) == 0;
}

bool clear_keyring_item(const std::string& app_id, const std::string& bus) {
    // secret-tool clear also fails when there was nothing to clear: what counts is that no
    // item is left.
    secret_tool("secret-tool clear application \"$1\"", app_id, "", bus);
    return !keyring_item(app_id, bus).has_value();
}

}  // namespace fenra::signin::testing
