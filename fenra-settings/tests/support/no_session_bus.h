#pragma once

namespace fenra::settings::testing {

// For tests that need the token store to find no Secret Service, so that it keeps tokens in the
// settings file: ctest runs their binary with the session bus address pointing at nothing (the
// ENVIRONMENT of its fenra_test). Fails the calling test when that address is missing, before
// the test could reach the keyring of whoever runs it. Call with ASSERT_NO_FATAL_FAILURE.
void assert_session_bus_points_nowhere();

}  // namespace fenra::settings::testing
