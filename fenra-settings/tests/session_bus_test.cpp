/*
 * Checks when a session bus counts as named and what refuse_session_bus_autolaunch then does to
 * the environment. The first test sets the process's own variables, asks session_bus_named, and
 * after that calls the refusal and reads the address back. The second passes a lookup to
 * session_bus_named while the process's variables point the other way, so an answer taken from the
 * wrong place shows up as a failure.
 */
#include <base/testing/env.h>
#include <base/testing/files.h>
#include <base/testing/temp_dir.h>
#include <base/testing/unix_socket.h>
#include <fenra/settings/session_bus.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace fenra::settings {
namespace {

namespace fs = std::filesystem;
using base::testing::EnvOverride;
using base::testing::TempDir;
using base::testing::write_file;

TEST(SessionBus, NamedOnlyByAnAddressOrTheRuntimeDirectorysSocket) {
    TempDir with_socket;
    // The socket exists but nobody listens on it, and the cases below still expect it to name a
    // bus: being a socket is enough, answering is not needed.
    const auto bus = base::testing::unix_socket(with_socket / "bus", /*listening=*/false);
    ASSERT_TRUE(bus.has_value()) << bus.error();
    TempDir with_file;
    write_file(with_file / "bus", "not a socket");
    TempDir empty;
    struct Case {
        std::optional<std::string> address;
        std::optional<std::string> runtime;
        bool named;
    };
    // The address decides first: kNoSessionBus wins over a real socket, and a path that does not
    // exist still names a bus. An unset or empty address falls through to the runtime directory,
    // where "bus" must be a socket and not a plain file.
    const Case cases[] = {
        {std::nullopt, std::nullopt, false},
        {std::nullopt, empty.path().string(), false},
        {"", empty.path().string(), false},
        {"", "", false},
        {std::nullopt, with_file.path().string(), false},
        {kNoSessionBus, with_socket.path().string(), false},
        {std::nullopt, with_socket.path().string(), true},
        {"", with_socket.path().string(), true},
        {"unix:path=/nonexistent/bus", std::nullopt, true},
    };
    for (const Case& c : cases) {
        // Both variables are set anew for each case, so the address that the refusal writes in one
        // round does not decide the next.
        const EnvOverride address("DBUS_SESSION_BUS_ADDRESS", c.address);
        const EnvOverride runtime("XDG_RUNTIME_DIR", c.runtime);
        const std::string label =
            c.address.value_or("(unset)") + " / " + c.runtime.value_or("(unset)");
        // This has to come before the refusal, which changes the variable being judged.
        EXPECT_EQ(session_bus_named(), c.named) << label;

        refuse_session_bus_autolaunch();
        const char* after = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        if (c.named) {
            // A null from getenv becomes nullopt, so a bus named by the runtime directory alone
            // must leave the address unset, not empty.
            EXPECT_EQ(after ? std::optional<std::string>(after) : std::nullopt, c.address)
                << "a named bus is left alone: " << label;
        } else {
            ASSERT_NE(after, nullptr) << label;
            EXPECT_STREQ(after, kNoSessionBus) << label;
        }
    }
}

// The environment comes from the lookup it is given, not from the process's.
TEST(SessionBus, ReadsTheEnvironmentItIsGiven) {
    TempDir with_socket;
    const auto bus = base::testing::unix_socket(with_socket / "bus", /*listening=*/false);
    ASSERT_TRUE(bus.has_value()) << bus.error();
    TempDir empty;
    // The process's own environment says the opposite of each case.
    const EnvOverride process_address("DBUS_SESSION_BUS_ADDRESS", kNoSessionBus);
    const EnvOverride process_runtime("XDG_RUNTIME_DIR", with_socket.path().string());
    struct Case {
        // The transparent std::less<> lets find take the string_view directly, without building a
        // std::string.
        std::map<std::string, std::string, std::less<>> env;
        bool named;
    };
    const Case cases[] = {
        {{{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"}}, true},
        {{{"XDG_RUNTIME_DIR", with_socket.path().string()}}, true},
        {{{"DBUS_SESSION_BUS_ADDRESS", ""}, {"XDG_RUNTIME_DIR", with_socket.path().string()}},
         true},
        {{}, false},
        {{{"XDG_RUNTIME_DIR", empty.path().string()}}, false},
        {{{"DBUS_SESSION_BUS_ADDRESS", kNoSessionBus},
          {"XDG_RUNTIME_DIR", with_socket.path().string()}},
         false},
    };
    for (const Case& c : cases) {
        // A missing name answers nullopt while a present but empty one answers "", which keeps the
        // two situations apart for the code under test.
        const os::EnvLookup env = [&](std::string_view name) -> std::optional<std::string> {
            const auto found = c.env.find(name);
            return found != c.env.end() ? std::optional<std::string>(found->second) : std::nullopt;
        };
        EXPECT_EQ(session_bus_named(env), c.named) << c.env.size();
    }
}

}  // namespace
}  // namespace fenra::settings
