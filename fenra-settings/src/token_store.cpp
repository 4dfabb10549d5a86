#include <fenra/settings/settings.h>
#include <fenra/settings/token_store.h>

#include <mutex>

#include "secret_service.h"

namespace fenra::settings {
namespace {

namespace fs = std::filesystem;
using detail::Reach;

constexpr const char* kTokenKey = "accountToken";

// libsecret's synchronous calls each spin a private main loop over shared service state;
// one at a time keeps them from meeting halfway.
std::mutex& secret_calls() {
    static std::mutex lock;
    return lock;
}

std::string app_id_of(const fs::path& settings_file) {
    return settings_file.parent_path().filename().string();
}

}  // namespace

std::expected<std::optional<std::string>, std::string> load_token(const fs::path& path) {
    {
        const std::lock_guard lock(secret_calls());
        if (detail::secret_service_reach() == Reach::present) {
            auto token = detail::lookup_secret(app_id_of(path));
            if (!token) {
                return std::unexpected(token.error());
            }
            // The optional inside the expected is tested first.
            // NOLINTNEXTLINE(bugprone-unchecked-optional-access)
            if (*token && !(*token)->empty()) {
                return *token;
            }
        }
    }
    const Map map = read_at(path);
    const auto legacy = map.find(kTokenKey);
    if (legacy != map.end() && legacy->is_string() &&
        !legacy->get_ref<const std::string&>().empty()) {
        return legacy->get<std::string>();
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
    if (reach == Reach::present) {
        // The token now lives in the Secret Service; drop the copy an earlier version (or a
        // desktop without a Secret Service) left in the file.
        return update_at(path, [](Map& map) { map.erase(kTokenKey); });
    }
    return set_at(path, kTokenKey, std::string(token));
}

std::expected<void, std::string> clear_token(const fs::path& path) {
    const std::lock_guard lock(secret_calls());
    if (detail::secret_service_reach() == Reach::absent) {
        return {};
    }
    return detail::clear_secret(app_id_of(path));
}

}  // namespace fenra::settings
