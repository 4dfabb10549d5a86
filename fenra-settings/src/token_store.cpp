#include <base/expected/try.h>
#include <fenra/settings/settings.h>
#include <fenra/settings/token_store.h>

#include <mutex>
#include <tuple>

#include "secret_service.h"
#include "settings_file.h"

namespace fenra::settings {
namespace {

namespace fs = std::filesystem;
using detail::Reach;

constexpr const char* kTokenKey = "accountToken";

// The keyring calls share libsecret's service state; one at a time, each with the reach check
// before it, keeps them from meeting halfway.
std::mutex& secret_calls() {
    static std::mutex lock;
    return lock;
}

std::string app_id_of(const fs::path& settings_file) {
    return settings_file.parent_path().filename().string();
}

std::optional<std::string> file_token(const Map& map) {
    const auto found = map.find(kTokenKey);
    if (found == map.end() || !found->is_string()) {
        return std::nullopt;
    }
    const auto& token = found->get_ref<const std::string&>();
    return token.empty() ? std::nullopt : std::optional<std::string>(token);
}

// Best effort: the token is kept either way, and a write that never finished holds at most
// an older token, which the next forgetting removes.
void remove_unfinished_writes(const fs::path& path) {
    std::ignore = detail::remove_unfinished_writes(path);
}

}  // namespace

std::expected<std::optional<std::string>, std::string> load_token(const fs::path& path) {
    // The file first: it holds a token only when the keyring could not be reached as it was
    // stored, so an item the keyring kept then is the older one.
    if (auto token = file_token(read_at(path))) {
        return token;
    }
    const std::lock_guard lock(secret_calls());
    if (detail::secret_service_reach() == Reach::present) {
        auto token = FENRA_TRY(detail::lookup_secret(app_id_of(path)));
        if (token && !token->empty()) {
            return token;
        }
    }
    return std::nullopt;
}

std::expected<void, std::string> store_token(const fs::path& path, std::string_view token) {
    Reach reach = Reach::absent;
    {
        const std::lock_guard lock(secret_calls());
        reach = detail::secret_service_reach();
        if (reach == Reach::present) {
            if (auto stored = detail::store_secret(app_id_of(path), token); !stored) {
                return stored;
            }
        }
    }
    if (reach == Reach::absent) {
        auto written = set_at(path, kTokenKey, std::string(token));
        if (written) {
            remove_unfinished_writes(path);
        }
        return written;
    }
    // The copy an earlier version, or a start without a session bus, left in the file would
    // be read before the keyring's.
    auto removed = update_at(path, [](Map& map) { map.erase(kTokenKey); });
    if (!removed) {
        // The file's token stays the one read; an item left behind would be a second copy.
        const std::lock_guard lock(secret_calls());
        std::ignore = detail::clear_secret_holding(app_id_of(path), token);
        return removed;
    }
    remove_unfinished_writes(path);
    return {};
}

std::expected<void, std::string> clear_token(const fs::path& path) {
    const std::lock_guard lock(secret_calls());
    if (detail::secret_service_reach() == Reach::absent) {
        return {};
    }
    return detail::clear_secret(app_id_of(path));
}

std::expected<OtherToken, std::string> clear_token_holding(const fs::path& path,
                                                           std::string_view token) {
    const std::lock_guard lock(secret_calls());
    if (detail::secret_service_reach() == Reach::absent) {
        return OtherToken::none;
    }
    const auto cleared = FENRA_TRY(detail::clear_secret_holding(app_id_of(path), token));
    return cleared == detail::OtherSecret::kept ? OtherToken::kept : OtherToken::none;
}

}  // namespace fenra::settings
