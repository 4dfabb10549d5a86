#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

// The account token's item in the freedesktop Secret Service, one per application
// identifier. Every call first checks that a Secret Service can be reached at all, so a
// desktop without one costs a failed connect, not a D-Bus time-out.
namespace fenra::settings::detail {

enum class Reach { absent, present };

// Whether a Secret Service is there: a session bus that is named (session_bus_named) and
// answers, and a provider that owns (or can be started for) the service's name.
Reach secret_service_reach();

// How long a keyring call may take. Long enough for a person to answer the keyring's own
// unlock prompt; a keyring that can show no prompt (or whose prompt nobody answers) would
// otherwise hold the call, and the sign-in waiting on it, for ever.
inline constexpr std::chrono::milliseconds kAnswerLimit{60000};

// Each call below has a locked item or collection unlocked through the Secret Service's own
// prompt first. When it stays locked (the prompt was dismissed or could not be shown) the
// call fails with "The keyring is locked, so the sign-in could not be read." (kept, removed).
// Other failures give the Secret Service's own message, or "The keyring did not answer in
// time." when `limit` passed.

// The stored token; nullopt when there is none.
std::expected<std::optional<std::string>, std::string> lookup_secret(
    std::string_view app_id, std::chrono::milliseconds limit = kAnswerLimit);

std::expected<void, std::string> store_secret(std::string_view app_id, std::string_view token,
                                              std::chrono::milliseconds limit = kAnswerLimit);
std::expected<void, std::string> clear_secret(std::string_view app_id,
                                              std::chrono::milliseconds limit = kAnswerLimit);

// Whether the application's items hold a token other than the one asked about.
enum class OtherSecret { none, kept };

// Deletes the application's items that hold `token`, and only those. Nothing is deleted unless
// every item could be read.
std::expected<OtherSecret, std::string> clear_secret_holding(
    std::string_view app_id, std::string_view token,
    std::chrono::milliseconds limit = kAnswerLimit);

}  // namespace fenra::settings::detail
