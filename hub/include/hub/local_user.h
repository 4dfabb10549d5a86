#pragma once

#include <base/os/environment.h>
#include <hub/command_table.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace fenra::hub {

// The login name: USER, or USERNAME when USER is not set or not valid UTF-8, or "" when
// neither is usable. A variable set to "" counts as set.
std::string login_name(const os::EnvLookup& variable);

// What the page greets the person with: the full name on `login`'s line in the user
// database at `user_database` (the comment field up to its first comma, trimmed), else
// `login`, else "there". A database that cannot be read, or is not UTF-8, is passed over.
std::string local_user_from(const std::filesystem::path& user_database, std::string_view login);

}  // namespace fenra::hub

namespace fenra::hub::commands {

// Command local_user: the greeting name from /etc/passwd and the environment. Never fails.
Result local_user(Call& call);

}  // namespace fenra::hub::commands
