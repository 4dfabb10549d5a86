#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace fenra::account::detail {

// What a 401 forgets: the token that was sent, wherever it is still kept, and the account's
// remembered state once no token is left. A newer sign-in's token, kept while the refused one
// was on its way, stays with its account. A token that cannot be removed (a locked keyring)
// fails the call, and the account's state stays with it.
std::expected<void, std::string> forget_sent_token_at(const std::filesystem::path& path,
                                                      std::string_view sent);

}  // namespace fenra::account::detail
