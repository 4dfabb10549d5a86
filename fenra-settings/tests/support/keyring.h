#pragma once

#include <optional>
#include <string>
#include <utility>

namespace fenra::settings::testing {

// The account token item of an application identifier in the keyring on the session bus
// `bus`, looked at and changed with secret-tool: a Secret Service client other than the one
// under test.

// The secret the keyring holds for `app_id` (nullopt: no item).
std::optional<std::string> keyring_item(const std::string& app_id, const std::string& bus);

// Stores `secret` for `app_id` as the token store itself would (under its schema's name),
// replacing any item; false if secret-tool failed.
bool store_keyring_item(const std::string& app_id, const std::string& secret,
                        const std::string& bus);

// Removes the item for `app_id` if there is one; false if one is still there.
bool clear_keyring_item(const std::string& app_id, const std::string& bus);

// The keyring's items for an application identifier, as the Secret Service lists them over
// D-Bus, locked ones included: {unlocked, locked}; {-1, -1} when the listing failed.
std::pair<int, int> items_over_dbus(const std::string& app_id, const std::string& bus);

// Locks the login keyring through the Secret Service's own Lock method, as the desktop does
// after an automatic login. False when it was not locked; gdbus's output in `output`.
bool lock_keyring(const std::string& bus, std::string* output);

}  // namespace fenra::settings::testing
