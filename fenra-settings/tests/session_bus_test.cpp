#include <base/os/unique_fd.h>
#include <base/testing/files.h>
#include <base/testing/temp_dir.h>
#include <fenra/settings/session_bus.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace fenra::settings {
namespace {

namespace fs = std::filesystem;
using base::testing::TempDir;
using base::testing::write_file;

// Sets (or, for nullopt, unsets) an environment variable for the life of the object.
class EnvOverride {
  public:
    EnvOverride(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~EnvOverride() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

os::UniqueFd listening_socket(const fs::path& path) {
    os::UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket) {
        ADD_FAILURE() << "no socket: " << std::strerror(errno);
        return socket;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    EXPECT_EQ(::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return socket;
}

TEST(SessionBus, NamedOnlyByAnAddressOrTheRuntimeDirectorysSocket) {
    TempDir with_socket;
    const os::UniqueFd bus = listening_socket(with_socket / "bus");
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
