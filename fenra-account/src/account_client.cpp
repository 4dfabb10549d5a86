#include <base/expected/try.h>
#include <base/json/parse.h>
#include <fenra/account/account.h>
#include <fenra/account/http_client.h>
#include <fenra/settings/token_store.h>

#include <tuple>

#include "bearer.h"
#include "forget.h"
#include "site_client.h"

namespace fenra::account {
namespace {

namespace fs = std::filesystem;
using fenra::account::detail::fits_in_header;

nlohmann::json json_or_null(std::string_view body) {
    auto value = fenra::json::parse(body);
    return value ? std::move(*value) : nlohmann::json(nullptr);
}

// Tells the site the token is no longer wanted. Best effort, within `limit`: its answer and
// any failure are ignored.
void revoke(const std::string& site, const std::string& token, std::chrono::milliseconds limit) {
    if (auto http = client(limit)) {
        std::ignore = http->send({.method = Request::Method::post,
                                  .url = site + "/api/sign-out/",
                                  .bearer_token = token,
                                  .json_body = std::nullopt});
    }
}

}  // namespace

nlohmann::ordered_json to_json(const Reply& reply) {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["status"] = reply.status;
    json["body"] = reply.body;
    return json;
}

std::expected<Reply, std::string> get_with_token(const fs::path& path, std::string_view route,
                                                 ForgetOn401 forget) {
    const std::optional<std::string> token = FENRA_TRY(settings::load_token(path));
    if (!token || !fits_in_header(*token)) {
        return Reply{};
    }
    auto [site, http] = FENRA_TRY(detail::site_and_client(path, account_options(kCallLimit)));
    auto response = http.send({.method = Request::Method::get,
                               .url = site + std::string(route),
                               .bearer_token = token,
                               .json_body = std::nullopt});
    if (!response) {
        return std::unexpected(offline(response.error()));
    }
    Reply reply{response->status, json_or_null(response->body)};
    if (reply.status == 401 && forget == ForgetOn401::yes) {
        FENRA_TRY(detail::forget_sent_token_at(path, *token));
    }
    return reply;
}

std::expected<Reply, std::string> whoami_at(const fs::path& path) {
    return get_with_token(path, "/api/whoami/", ForgetOn401::yes);
}

std::expected<Reply, std::string> destinations_at(const fs::path& path) {
    return get_with_token(path, "/api/destinations/", ForgetOn401::no);
}

std::expected<void, std::string> exchange_at(const fs::path& path, std::string_view code,
                                             std::string_view verifier) {
    auto [site, http] = FENRA_TRY(detail::site_and_client(path, account_options(kCallLimit)));
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["code"] = code;
    body["verifier"] = verifier;
    auto response = http.send(
        {.method = Request::Method::post,
         .url = site + "/api/token/",
         .bearer_token = std::nullopt,
         .json_body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)});
    if (!response) {
        return std::unexpected(offline(response.error()));
    }
    const nlohmann::json answer = json_or_null(response->body);
    if (response->status >= 200 && response->status <= 299) {
        const auto token = answer.is_object() ? answer.find("token") : answer.end();
        if (token != answer.end() && token->is_string()) {
            const auto& text = token->get_ref<const std::string&>();
            if (!text.empty() && fits_in_header(text)) {
                auto kept = settings::store_token(path, text);
                if (!kept) {
                    // A token nobody keeps must not stay valid at the site either.
                    revoke(site, text, kSignOutWait);
                }
                return kept;
            }
        }
        return std::unexpected(std::string("The site did not send a token."));
    }
    const auto error = answer.is_object() ? answer.find("error") : answer.end();
    if (error != answer.end() && error->is_string()) {
        return std::unexpected(error->get<std::string>());
    }
    return std::unexpected(std::string("The site would not issue a token."));
}

std::expected<void, std::string> sign_out_at(const fs::path& path,
                                             std::chrono::milliseconds limit) {
    // A keyring that cannot be read cannot be cleared either: nothing is forgotten, so the
    // person stays signed in rather than being told of a sign-out that did not happen.
    const std::optional<std::string> token = FENRA_TRY(settings::load_token(path));
    const settings::Map map = settings::read_at(path);
    // Forgotten here first: a token that cannot be removed keeps the person signed in, and
    // the site must not be told of a sign-out that did not happen.
    FENRA_TRY(forget_at(path));
    const auto site = detail::configured_site(map);
    if (token && fits_in_header(*token) && site) {
        // Best effort: whatever the site or the network does, the local sign-out stands.
        revoke(*site, *token, limit);
    }
    return {};
}

std::expected<Reply, std::string> whoami(const settings::App& app) {
    return settings::with_path(app, whoami_at);
}

std::expected<Reply, std::string> destinations(const settings::App& app) {
    return settings::with_path(app, destinations_at);
}

std::expected<void, std::string> exchange(const settings::App& app, std::string_view code,
                                          std::string_view verifier) {
    return settings::with_path(
        app, [&](const fs::path& path) { return exchange_at(path, code, verifier); });
}

std::expected<void, std::string> sign_out(const settings::App& app) {
    return settings::with_path(
        app, [](const fs::path& path) { return sign_out_at(path, kSignOutWait); });
}

}  // namespace fenra::account
