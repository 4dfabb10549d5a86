#include <fenra/account/account.h>
#include <hub/account_commands.h>

namespace fenra::hub {


namespace {

template <typename T>
Result reply(const std::expected<T, std::string>& result) {
    if (!result) {
        return std::unexpected(result.error());
    }
    return account::to_json(*result);
}

Result nothing(const std::expected<void, std::string>& result) {
    if (!result) {
        return std::unexpected(result.error());
    }
    return nullptr;
}

}  // namespace

// Each of these blocks on the network and runs on the blocking pool.

Result account_exchange(Call& call) {
    auto code = call.args.string("code");
    if (!code) {
        return std::unexpected(code.error());
    }
    auto verifier = call.args.string("verifier");
    if (!verifier) {
        return std::unexpected(verifier.error());
    }
    return nothing(account::exchange(settings_app(call.app), *code, *verifier));
}

Result account_whoami(Call& call) { return reply(account::whoami(settings_app(call.app))); }

Result account_destinations(Call& call) {
    return reply(account::destinations(settings_app(call.app)));
}

Result account_sign_out(Call& call) { return nothing(account::sign_out(settings_app(call.app))); }

Result hub_account_summary(Call& call) { return reply(account::hub_summary(settings_app(call.app))); }

}  // namespace fenra::hub
