#pragma once

// The account site's token-carrying calls. The token never leaves native code: each call
// reads it from the token store, makes one request and hands back status and parsed body.
//
// Every function here blocks its thread for up to its time limit (30 s; sign-out 4 s;
// summary 20 s). The hub runs the App-taking entry points as single tasks on its blocking
// pool, never on the GUI thread or an async worker, and passes their result or message to
// the page unchanged; if such a task does not finish (it threw or was cancelled), the hub
// answers with that failure's text. Calls may run concurrently.

#include <fenra/settings/settings.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace fenra::account {

inline constexpr std::chrono::seconds kCallLimit{30};
inline constexpr std::chrono::seconds kSignOutWait{4};
inline constexpr std::chrono::seconds kSummaryLimit{20};

// The answer of a token-carrying call. Status 0: no request was made (no token).
struct Reply {
    std::uint16_t status = 0;
    nlohmann::json body;  // null when empty, not JSON, or no request was made
};

// {"status": …, "body": …} in that order.
nlohmann::ordered_json to_json(const Reply& reply);

enum class ForgetOn401 { no, yes };

// GET site + route with the token. No token: Reply{0, null} and nothing else happens.
std::expected<Reply, std::string> get_with_token(const std::filesystem::path& path,
                                                 std::string_view route, ForgetOn401 forget);

// "/api/whoami/"; a 401 forgets the token that was sent, and the account once no token is
// left (the page still gets the 401). A token kept meanwhile by a newer sign-in stays. When
// the refused token cannot be removed, that failure's message instead, and nothing is
// forgotten.
std::expected<Reply, std::string> whoami_at(const std::filesystem::path& path);

// "/api/destinations/"; a 401 forgets nothing.
std::expected<Reply, std::string> destinations_at(const std::filesystem::path& path);

// Trades the sign-in code for a token and keeps it in the token store.
std::expected<void, std::string> exchange_at(const std::filesystem::path& path,
                                             std::string_view code, std::string_view verifier);

// Forgets the account locally (forget_at), then tells the site, best effort within `limit`,
// whatever it answers. When forgetting fails, its message, and the site is told nothing.
std::expected<void, std::string> sign_out_at(const std::filesystem::path& path,
                                             std::chrono::milliseconds limit = kSignOutWait);

// Clears the token store, then removes accountToken, accountState, accountCache and
// accountName from the settings in one write, and the kept-aside copies of a broken settings
// file and the temporary files of unfinished writes (they may hold the token); the first
// failure's message. A keyring item that cannot be removed fails the call before anything
// else changes: the account's state never goes while a token it could not remove remains.
std::expected<void, std::string> forget_at(const std::filesystem::path& path);

// Entry points for the hub's account_* commands: resolve the settings path (its message on
// failure) and run the matching _at function. Blocking; see the note at the top.
std::expected<Reply, std::string> whoami(const settings::App& app);
std::expected<Reply, std::string> destinations(const settings::App& app);
std::expected<void, std::string> exchange(const settings::App& app, std::string_view code,
                                          std::string_view verifier);
std::expected<void, std::string> sign_out(const settings::App& app);

// ---- The hub's account summary ----

// The answer of hub_account_summary.
struct ApiResponse {
    std::uint16_t status = 0;
    // null for an empty body; the parsed JSON; else {"detail": the body as text}.
    nlohmann::json body;
};

// {"status": …, "body": …} in that order.
nlohmann::ordered_json to_json(const ApiResponse& response);

// The site (from the accountSite setting) followed by "/api", or kNotSecure.
std::expected<std::string, std::string> account_api_base(const settings::App& app);
std::expected<std::string, std::string> account_api_base_at(const std::filesystem::path& path);

// The body rule of the summary: empty gives null, JSON gives the value, anything else an
// object whose "detail" is the text (bytes that are not UTF-8 become U+FFFD).
nlohmann::json summary_body(std::string_view bytes);

// GET base + "/hollo/hub/summary/" with the token: 20 s in all, no connect limit and no
// User-Agent of its own. Every status is returned; a 401 forgets nothing. Failures:
// "Sign in with FenraOffice first", kNotSecure, "Could not reach FenraOffice account data: "
// + the client's text, or the client's text alone (client not buildable, body unreadable).
std::expected<ApiResponse, std::string> hub_summary_at(const std::filesystem::path& path);
std::expected<ApiResponse, std::string> hub_summary(const settings::App& app);

}  // namespace fenra::account
