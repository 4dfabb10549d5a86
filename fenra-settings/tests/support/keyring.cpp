/*
 * Reads and changes the keyring by running secret-tool and gdbus as child processes, each given
 * the caller's `bus` as its session bus address, so it does not matter where this process's own
 * address points. The item functions share secret_tool, which runs a short sh script; the other
 * two call Secret Service methods through gdbus and search its printed reply.
 */
#include "keyring.h"

#include <chrono>
#include <string_view>

#include "child_process.h"

namespace fenra::settings::testing {
namespace {

using namespace std::chrono_literals;

// `app_id` and `secret` reach the script as $1 and $2, so the shell does not parse them as script
// text. The second "sh" only fills $0.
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
    // A missing item, a failed tool and one killed at the limit (-1) all end up as nullopt here.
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

std::pair<int, int> items_over_dbus(const std::string& app_id, const std::string& bus) {
    ChildProcess search(
        {"gdbus", "call", "--session", "--dest", "org.freedesktop.secrets", "--object-path",
         "/org/freedesktop/secrets", "--method", "org.freedesktop.Secret.Service.SearchItems",
         "{'application': '" + app_id + "'}"},
        {"DBUS_SESSION_BUS_ADDRESS=" + bus});
    std::string output;
    if (search.finish(20s, &output) != 0) {
        return {-1, -1};
    }
    // "([objectpath '…', …], [objectpath '…'])": the two lists are split at "], [".
    const std::size_t split = output.find("], ");
    // Each printed object path begins with a quote and a slash, which is what gets counted:
    // "([objectpath '/a', '/b'], @ao [])" gives {2, 0}. The empty list there starts with its type,
    // which is why the split looks for "], " without a second bracket.
    const auto count = [](std::string_view text) {
        int found = 0;
        for (std::size_t at = text.find("'/"); at != std::string_view::npos;
             at = text.find("'/", at + 1)) {
            ++found;
        }
        return found;
    };
    if (split == std::string::npos) {
        return {-1, -1};
    }
    return {count(std::string_view(output).substr(0, split)),
            count(std::string_view(output).substr(split))};
}

bool lock_keyring(const std::string& bus, std::string* output) {
    ChildProcess lock(
        {"gdbus", "call", "--session", "--dest", "org.freedesktop.secrets", "--object-path",
         "/org/freedesktop/secrets", "--method", "org.freedesktop.Secret.Service.Lock",
         "['/org/freedesktop/secrets/collection/login']"},
        {"DBUS_SESSION_BUS_ADDRESS=" + bus});
    std::string text;
    const int status = lock.finish(20s, &text);
    // Lock replies with the paths it locked, so a zero exit status is not enough: the login
    // collection has to be named in the reply.
    const bool locked = status == 0 && text.find("collection/login") != std::string::npos;
    if (output != nullptr) {
        *output = std::move(text);
    }
    return locked;
}

}  // namespace fenra::settings::testing
