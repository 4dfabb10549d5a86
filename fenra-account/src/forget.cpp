#include "forget.h"

#include <base/expected/try.h>
#include <fenra/account/account.h>
#include <fenra/settings/settings.h>
#include <fenra/settings/token_store.h>

#include <array>

namespace fenra::account {
namespace {

namespace fs = std::filesystem;

constexpr const char* kTokenKey = "accountToken";
constexpr std::array<const char*, 3> kAccountState = {"accountState", "accountCache",
                                                      "accountName"};

void erase_account(settings::Map& map) {
    map.erase(kTokenKey);
    for (const char* key : kAccountState) {
        map.erase(key);
    }
}

bool holds_a_token(const settings::Map& map) {
    const auto found = map.find(kTokenKey);
    return found != map.end() && found->is_string() &&
           !found->get_ref<const std::string&>().empty();
}

}  // namespace

std::expected<void, std::string> forget_at(const fs::path& path) {
    // The keyring first: while it keeps a token, the account is still signed in, and its
    // state stays with it.
    FENRA_TRY(settings::clear_token(path));
    // The token and the state go in one write, so neither outlives the other.
    const auto removed = settings::update_at(path, erase_account);
    // Copies of a broken settings file, and unfinished writes, may still hold the token.
    const auto copies_removed = settings::remove_kept_aside(path);
    return removed ? copies_removed : removed;
}

namespace detail {

std::expected<void, std::string> forget_sent_token_at(const fs::path& path, std::string_view sent) {
    bool token_left =
        FENRA_TRY(settings::clear_token_holding(path, sent)) == settings::OtherToken::kept;
    FENRA_TRY(settings::update_at(path, [&](settings::Map& map) {
        const auto found = map.find(kTokenKey);
        if (found != map.end() && found->is_string() &&
            found->get_ref<const std::string&>() == sent) {
            map.erase(found);
        }
        token_left = token_left || holds_a_token(map);
        if (!token_left) {
            erase_account(map);
        }
    }));
    return token_left ? std::expected<void, std::string>() : settings::remove_kept_aside(path);
}

}  // namespace detail
}  // namespace fenra::account
