#include <base/testing/env.h>
#include <base/testing/files.h>
#include <base/testing/temp_dir.h>
#include <base/testing/unix_socket.h>
#include <fenra/settings/session_bus.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace fenra::settings {
namespace {

namespace fs = std::filesystem;
using base::testing::EnvOverride;
using base::testing::TempDir;
using base::testing::write_file;

TEST(SessionBus, NamedOnlyByAnAddressOrTheRuntimeDirectorysSocket) {
    TempDir with_socket;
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
        const EnvOverride address("DBUS_SESSION_BUS_ADDRESS", c.address);
        const EnvOverride runtime("XDG_RUNTIME_DIR", c.runtime);
        const std::string label =
            c.address.value_or("(unset)") + " / " + c.runtime.value_or("(unset)");
        EXPECT_EQ(session_bus_named(), c.named) << label;

        refuse_session_bus_autolaunch();
        const char* after = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        if (c.named) {
            EXPECT_EQ(after ? std::optional<std::string>(after) : std::nullopt, c.address)
                << "a named bus is left alone: " << label;
        } else {
            ASSERT_NE(after, nullptr) << label;
            EXPECT_STREQ(after, kNoSessionBus) << label;
        }
    }
}

}  // namespace
}  // namespace fenra::settings
