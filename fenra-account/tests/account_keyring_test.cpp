#include <base/testing/files.h>
#include <base/testing/temp_dir.h>
#include <fenra/account/account.h>
#include <fenra/settings/settings.h>
#include <fenra/settings/token_store.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/http_stand_in.h"
#include "support/keyring.h"
#include "support/keyring_test.h"

// Forgetting, signing out and keeping a new token when the token lives in the Secret Service.
// Runs under with-keyring.sh (see KeyringTest).
namespace fenra::account {
namespace {

namespace fs = std::filesystem;
using base::testing::read_file;
using base::testing::write_file;
using fenra::account::testing::HttpStandIn;
using fenra::settings::testing::items_over_dbus;
using nlohmann::json;
using settings::load_token;
using settings::read_at;
using settings::store_token;

class AccountKeyring : public settings::testing::KeyringTest {
  protected:
    // Signed in with the keyring, then signed in again while the program had no session bus:
    // the keyring item holds the old token, the settings file the new one.
    void sign_in_twice(const fs::path& path) {
        ASSERT_TRUE(store_token(path, "token-a"));
        without_keyring([&] { ASSERT_TRUE(store_token(path, "token-b")); });
        ASSERT_EQ(read_at(path).value("accountToken", ""), "token-b");
    }
};

TEST_F(AccountKeyring, ForgettingClearsTheKeyringItemAndTheAccountKeys) {
    const fs::path path = settings_for("com.example.forget");
    write_file(path, R"({"accountToken": "old", "accountName": "Ada", "titlebar": "system"})");
    ASSERT_TRUE(store_token(path, "kept"));
    ASSERT_TRUE(forget_at(path));
    EXPECT_EQ(item("com.example.forget"), std::nullopt);
    EXPECT_EQ(read_at(path), json({{"titlebar", "system"}}));
    EXPECT_EQ(load_token(path).value(), std::nullopt);
}

TEST_F(AccountKeyring, ForgettingWithALockedKeyringFailsAndKeepsItsItem) {
    const fs::path path = settings_for("com.example.locked");
    write_file(path, R"({"titlebar": "system"})");
    ASSERT_TRUE(store_token(path, "kept-token"));
    ASSERT_NO_FATAL_FAILURE(lock());
    ASSERT_EQ(items_over_dbus("com.example.locked", keyring_bus), std::make_pair(0, 1));

    const auto forgotten = forget_at(path);
    ASSERT_FALSE(forgotten.has_value());
    EXPECT_EQ(forgotten.error(), "The keyring is locked, so the sign-in could not be removed.");

    EXPECT_EQ(items_over_dbus("com.example.locked", keyring_bus), std::make_pair(0, 1));
    EXPECT_EQ(read_file(path).find("token"), std::string::npos) << read_file(path);
}

TEST_F(AccountKeyring, SigningOutWithALockedKeyringFailsAndTellsNobody) {
    HttpStandIn site;
    site.answer("/api/sign-out/", {.status = 200, .body = "{}"});
    const fs::path path = settings_for("com.example.lockedout");
    write_file(path, json({{"accountSite", site.origin()}, {"accountName", "Ada"}}).dump());
    ASSERT_TRUE(store_token(path, "kept-token"));
    ASSERT_NO_FATAL_FAILURE(lock());
    const auto signed_out = sign_out_at(path);
    ASSERT_FALSE(signed_out.has_value());
    EXPECT_EQ(signed_out.error(), "The keyring is locked, so the sign-in could not be read.");
    EXPECT_EQ(items_over_dbus("com.example.lockedout", keyring_bus), std::make_pair(0, 1));
    EXPECT_EQ(read_at(path).value("accountName", ""), "Ada") << "still signed in";
}

TEST_F(AccountKeyring, TheSignInKeptWhileTheKeyringWasAwayIsTheOneSent) {
    HttpStandIn site;
    site.answer("/api/whoami/", {.status = 200, .body = R"({"name": "Ada"})"});
    site.answer("/api/sign-out/", {.status = 200, .body = "{}"});
    const fs::path path = settings_for("com.example.twice");
    write_file(path, json({{"accountSite", site.origin()}, {"accountName", "Ada"}}).dump());
    ASSERT_NO_FATAL_FAILURE(sign_in_twice(path));
    ASSERT_EQ(item("com.example.twice"), "token-a");

    const auto who = whoami_at(path);
    ASSERT_TRUE(who.has_value()) << who.error();
    EXPECT_EQ(who->status, 200);
    // Signing out removes both copies.
    ASSERT_TRUE(sign_out_at(path));
    const auto requests = site.requests();
    ASSERT_EQ(requests.size(), 2U);
    EXPECT_EQ(requests[0].headers.at("authorization"), "Bearer token-b");
    EXPECT_EQ(requests[1].target, "/api/sign-out/");
    EXPECT_EQ(requests[1].headers.at("authorization"), "Bearer token-b");
    EXPECT_EQ(item("com.example.twice"), std::nullopt);
    EXPECT_EQ(read_at(path), json({{"accountSite", site.origin()}}));
}

TEST_F(AccountKeyring, SigningOutKeepsTheAccountWhileALockedKeyringHoldsAToken) {
    HttpStandIn site;
    site.answer("/api/sign-out/", {.status = 200, .body = "{}"});
    const fs::path path = settings_for("com.example.stays");
    write_file(path, json({{"accountSite", site.origin()}, {"accountName", "Ada"}}).dump());
    ASSERT_NO_FATAL_FAILURE(sign_in_twice(path));
    ASSERT_NO_FATAL_FAILURE(lock());
    const auto signed_out = sign_out_at(path);
    ASSERT_FALSE(signed_out.has_value());
    EXPECT_EQ(signed_out.error(), "The keyring is locked, so the sign-in could not be removed.");
    EXPECT_EQ(items_over_dbus("com.example.stays", keyring_bus), std::make_pair(0, 1));
    EXPECT_EQ(
        read_at(path),
        json({{"accountSite", site.origin()}, {"accountName", "Ada"}, {"accountToken", "token-b"}}))
        << "still signed in";
    EXPECT_TRUE(site.requests().empty()) << "the site is told only of a sign-out that happened";
}

TEST_F(AccountKeyring, A401ThatCannotRemoveTheTokenKeepsTheAccount) {
    HttpStandIn site;
    const fs::path path = settings_for("com.example.refused");
    // The keyring locks while who-am-I is on its way; then the site refuses the token.
    site.answer("/api/whoami/", {.status = 401, .body = "{}", .before_answer = [this] { lock(); }});
    write_file(path, json({{"accountSite", site.origin()}, {"accountName", "Ada"}}).dump());
    ASSERT_TRUE(store_token(path, "token-a"));
    const auto who = whoami_at(path);
    ASSERT_FALSE(who.has_value());
    EXPECT_EQ(who.error(), "The keyring is locked, so the sign-in could not be removed.");
    EXPECT_EQ(items_over_dbus("com.example.refused", keyring_bus), std::make_pair(0, 1));
    EXPECT_EQ(read_at(path).value("accountName", ""), "Ada");
}

TEST_F(AccountKeyring, ATokenTheLockedKeyringCannotKeepIsRevokedAtTheSite) {
    HttpStandIn site;
    site.answer("/api/token/", {.status = 200, .body = R"({"token": "issued-1"})"});
    site.answer("/api/sign-out/", {.status = 200, .body = "{}"});
    const fs::path path = settings_for("com.example.revoke");
    write_file(path, json({{"accountSite", site.origin()}}).dump());
    ASSERT_NO_FATAL_FAILURE(lock());
    const auto exchanged = exchange_at(path, "the code", "v1");
    ASSERT_FALSE(exchanged.has_value());
    EXPECT_EQ(exchanged.error(), "The keyring is locked, so the sign-in could not be kept.");
    const auto requests = site.requests();
    ASSERT_EQ(requests.size(), 2U);
    EXPECT_EQ(requests[0].target, "/api/token/");
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].target, "/api/sign-out/");
    EXPECT_EQ(requests[1].headers.at("authorization"), "Bearer issued-1");
    EXPECT_EQ(items_over_dbus("com.example.revoke", keyring_bus), std::make_pair(0, 0));
    EXPECT_EQ(read_file(path).find("issued-1"), std::string::npos);
}

}  // namespace
}  // namespace fenra::account
