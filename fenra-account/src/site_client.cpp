/*
 * Looks up the account site in the settings and pairs it with a new HTTP client.
 */
#include "site_client.h"

#include <base/expected/try.h>
#include <fenra/account/account_site.h>

#include <optional>
#include <string_view>
#include <utility>

namespace fenra::account::detail {

std::expected<std::string, std::string> configured_site(const settings::Map& settings) {
    const auto found = settings.find("accountSite");
    // The view points into `settings`, so the map has to live until account_site_from returns.
    return account_site_from(
        found != settings.end() && found->is_string()
            ? std::optional<std::string_view>(found->get_ref<const std::string&>())
            : std::nullopt);
}

std::expected<SiteClient, std::string> site_and_client(const std::filesystem::path& path,
                                                       const ClientOptions& options) {
    // The site comes first, so one that is refused fails the call before a client is made.
    std::string site = FENRA_TRY(configured_site(settings::read_at(path)));
    return SiteClient{std::move(site), FENRA_TRY(Client::create(options))};
}

}  // namespace fenra::account::detail
