/*
 * Fails the calling test unless the session bus address lies under /nonexistent/; an unset
 * variable fails too.
 */
#include "support/no_session_bus.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace fenra::settings::testing {

void assert_session_bus_points_nowhere() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // A std::string cannot be built from a null pointer, hence the placeholder.
    ASSERT_THAT(std::string(address == nullptr ? "(unset)" : address),
                ::testing::StartsWith("unix:path=/nonexistent/"))
        << "run this binary through ctest, which points its session bus at nothing";
}

}  // namespace fenra::settings::testing
