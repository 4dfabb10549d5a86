#pragma once

// The account token: one item per application in the desktop's Secret Service, with the
// settings key "accountToken" as the legacy location and the fallback where no Secret
// Service can be reached. The application identifier is the name of the directory that
// holds the settings file.
//
// These calls may block on D-Bus (a keyring unlock prompt, a service being started): call
// them off the GUI thread. They are safe to call from several threads.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace fenra::settings {

// The Secret Service item when it holds a token, else the file's "accountToken" string,
// else nothing. An empty string counts as nothing. Fails with a sentence for the person when
// the Secret Service is there but its item cannot be read ("The keyring is locked, so the
// sign-in could not be read." when it stays locked after its unlock prompt).
std::expected<std::optional<std::string>, std::string> load_token(
    const std::filesystem::path& path);

// Keeps the token in the Secret Service and removes "accountToken" from the file; without a
// Secret Service, writes "accountToken" instead. A Secret Service that is there but refuses
// (or stays locked) gives its message, and then nothing is written to the file.
std::expected<void, std::string> store_token(const std::filesystem::path& path,
                                             std::string_view token);

// Deletes the Secret Service item if there is one (no Secret Service is no error; a keyring
// that stays locked is). The settings keys are removed by account::forget_at, which calls
// this.
std::expected<void, std::string> clear_token(const std::filesystem::path& path);

}  // namespace fenra::settings
