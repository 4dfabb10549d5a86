/*
 * Fetches the account's hub summary from the account site and builds the address of the site's
 * API. hub_summary_at loads the token, stops if there is none it can send, then gets the site and
 * a client, sends one GET and has summary_body turn the bytes into JSON. The HTTP status is passed
 * on without being judged, so a 401 reaches the caller as an ApiResponse just as a 200 does.
 */
#include <base/expected/try.h>
#include <base/json/parse.h>
#include <base/text/utf8.h>
#include <fenra/account/account.h>
#include <fenra/account/http_client.h>
#include <fenra/settings/token_store.h>

#include "bearer.h"
#include "site_client.h"

namespace fenra::account {
namespace {

namespace fs = std::filesystem;

// The site's programming interface, below the site.
constexpr const char* kApi = "/api";

}  // namespace

nlohmann::ordered_json to_json(const ApiResponse& response) {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["status"] = response.status;
    json["body"] = response.body;
    return json;
}

std::expected<std::string, std::string> account_api_base(const settings::App& app) {
    return FENRA_TRY(detail::configured_site(settings::read(app))) + kApi;
}

std::expected<std::string, std::string> account_api_base_at(const fs::path& path) {
    return FENRA_TRY(detail::configured_site(settings::read_at(path))) + kApi;
}

// The result is JSON whatever the site sent: no bytes give null, and text that does not parse, say
// Bad gateway, gives {"detail": "Bad gateway"}. Ill-formed UTF-8 is replaced there because
// nlohmann's dump throws on it by default.
nlohmann::json summary_body(std::string_view bytes) {
    if (bytes.empty()) {
        return nullptr;
    }
    if (auto value = fenra::json::parse(bytes)) {
        return std::move(*value);
    }
    nlohmann::json detail_object = nlohmann::json::object();
    detail_object["detail"] = text::replace_ill_formed_subparts(bytes);
    return detail_object;
}

std::expected<ApiResponse, std::string> hub_summary_at(const fs::path& path) {
    // A failure to load the token is returned as it is. A missing token and one unfit for a header
    // get the same message, before any connection is made.
    const std::optional<std::string> token = FENRA_TRY(settings::load_token(path));
    if (!token || !detail::fits_in_header(*token)) {
        return std::unexpected(std::string("Sign in with FenraOffice first"));
    }
    // No connect limit and no User-Agent of its own: only the 20-second total.
    auto [site, http] = FENRA_TRY(detail::site_and_client(
        path,
        {.total_limit = kSummaryLimit, .connect_limit = std::nullopt, .user_agent = std::nullopt}));
    auto response = http.send({.method = Request::Method::get,
                               .url = site + kApi + "/hollo/hub/summary/",
                               .bearer_token = token,
                               .json_body = std::nullopt});
    if (!response) {
        // The site had already begun to answer, so saying it could not be reached would be wrong.
        if (response.error().in_body) {
            return std::unexpected(response.error().text);
        }
        return std::unexpected("Could not reach FenraOffice account data: " +
                               response.error().text);
    }
    return ApiResponse{response->status, summary_body(response->body)};
}

std::expected<ApiResponse, std::string> hub_summary(const settings::App& app) {
    return settings::with_path(app, hub_summary_at);
}

}  // namespace fenra::account
