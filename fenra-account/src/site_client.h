#pragma once

#include <fenra/account/http_client.h>
#include <fenra/settings/settings.h>

#include <expected>
#include <filesystem>
#include <string>

namespace fenra::account::detail {

// The account site the settings name: their accountSite when it is a string, through
// account_site_from (so the default site when there is none, kNotSecure when the token may
// not go there).
std::expected<std::string, std::string> configured_site(const settings::Map& settings);

// What every call to the account site starts with: the site the settings file at `path`
// names, and a fresh client made with `options` to call it.
struct SiteClient {
    std::string site;
    Client http;
};
std::expected<SiteClient, std::string> site_and_client(const std::filesystem::path& path,
                                                       const ClientOptions& options);

}  // namespace fenra::account::detail
