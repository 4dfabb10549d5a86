#pragma once

// The account token: one item per application in the desktop's Secret Service, with the
// settings key "accountToken" as the legacy location and the fallback where no Secret
// Service can be reached. The application identifier is the name of the directory that
// holds the settings file.
//
// One token, one place: storing puts the token in one place and removes every other copy the
// store can reach. A keyring that cannot be reached (started without a session bus) keeps
// its item, so a token in the file is always the newer one: storing into the keyring removes
// the file's copy, or fails.
//
// These calls may block on D-Bus (a keyring unlock prompt, a service being started): call
// them off the GUI thread. They are safe to call from several threads.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace fenra::settings {

// The file's "accountToken" string when it holds one, else the Secret Service item when it
// holds a token, else nothing. An empty string counts as nothing. Fails with a sentence for
// the person when the Secret Service is asked and its item cannot be read ("The keyring is
// locked, so the sign-in could not be read." when it stays locked after its unlock prompt).
std::expected<std::optional<std::string>, std::string> load_token(
    const std::filesystem::path& path);

// Keeps the token in the Secret Service and removes "accountToken" from the file; without a
// Secret Service, writes "accountToken" instead. Either way the temporary files of writes
// that never finished go too. A Secret Service that is there but refuses (or stays locked)
// gives its message, and then nothing is written to the file; a file whose copy cannot be
// removed gives its message, and the item just kept is deleted again.
std::expected<void, std::string> store_token(const std::filesystem::path& path,
                                             std::string_view token);

// Deletes the Secret Service item if there is one (no Secret Service is no error; a keyring
// that stays locked is). The settings keys are removed by account::forget_at, which calls
// this.
std::expected<void, std::string> clear_token(const std::filesystem::path& path);

// Whether the Secret Service keeps a token other than the one asked about.
enum class OtherToken { none, kept };

// Deletes the Secret Service item only when it holds `token`: a token that the site refused
// is forgotten, one kept meanwhile by a newer sign-in is not. No Secret Service is no error
// (and OtherToken::none); a keyring that stays locked is ("The keyring is locked, so the
// sign-in could not be removed."). The settings key is account::forget_at's.
std::expected<OtherToken, std::string> clear_token_holding(const std::filesystem::path& path,
                                                           std::string_view token);

}  // namespace fenra::settings
