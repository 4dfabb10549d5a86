#include <base/testing/files.h>
#include <base/testing/temp_dir.h>
#include <fenra/account/account.h>
#include <fenra/account/listener.h>
#include <fenra/settings/settings.h>
#include <fenra/settings/token_store.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "support/http_stand_in.h"
#include "support/keyring.h"
#include "support/no_session_bus.h"

// The account calls that send, keep or forget the token. This file is built into two
// binaries: fenra_account_test, whose session bus points nowhere, so the token lives in the
// settings file; and fenra_account_keyring_test (FENRA_TOKEN_IN_KEYRING), run in a private
// unlocked keyring, where it lives in the Secret Service item. Either way each test plants
// and reads the token where the program keeps it, from outside the program.
namespace fenra::account {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using base::testing::TempDir;
using base::testing::write_file;
using fenra::account::testing::CannedAnswer;
using fenra::account::testing::HttpStandIn;
using nlohmann::json;

constexpr bool kInKeyring = FENRA_TOKEN_IN_KEYRING;
const std::string kAppId = "com.example.app";

// A port on 127.0.0.1 that nothing listens on.
std::string closed_origin() {
    auto listener = fenra::account::open_listener();
    const std::string origin = "http://127.0.0.1:" + std::to_string(listener->port());
    listener->close();
    return origin;
}

class AccountToken : public ::testing::Test {
  protected:
    void SetUp() override {
        if (kInKeyring) {
            const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
            ASSERT_NE(bus, nullptr) << "run this binary through with-keyring.sh";
            keyring_bus = bus;
        } else {
            // The token must land in the settings file, never in the keyring of whoever runs
            // this binary.
            ASSERT_NO_FATAL_FAILURE(settings::testing::assert_session_bus_points_nowhere());
        }
        fs::create_directories(path.parent_path());
    }

    json settings() const { return settings::read_at(path); }

    // Settings without a token, and no token where the program keeps it.
    void signed_out(const json& map) {
        write_file(path, map.dump());
        if (kInKeyring) {
            ASSERT_TRUE(settings::testing::clear_keyring_item(kAppId, keyring_bus));
        }
    }

    // Signed in against `site_address`, with the page's remembered account and preferences:
    // the token where the store put it when it was issued.
    void sign_in(const std::string& site_address) {
        json map = {{"accountSite", site_address},
                    {"accountState", {{"name", "Ada"}}},
                    {"accountCache", {{"name", "Ada"}}},
                    {"accountName", "Ada"},
                    {"titlebar", "system"},
                    {"ui.width", 240}};
        if (kInKeyring) {
            write_file(path, map.dump());
            ASSERT_TRUE(settings::testing::store_keyring_item(kAppId, "tok-123", keyring_bus));
        } else {
            map["accountToken"] = "tok-123";
            write_file(path, map.dump());
        }
    }

    static json after_forgetting(const std::string& site_address) {
        return {{"accountSite", site_address}, {"titlebar", "system"}, {"ui.width", 240}};
    }

    // The token kept where the program keeps it (nullopt: none). In the keyring the file
    // must not hold a copy.
    std::optional<std::string> held() const {
        const json map = settings();
        if (kInKeyring) {
            EXPECT_FALSE(map.contains("accountToken")) << map.dump();
            return settings::testing::keyring_item(kAppId, keyring_bus);
        }
        const auto token = map.find("accountToken");
        if (token == map.end() || !token->is_string()) {
            return std::nullopt;
        }
        return token->get<std::string>();
    }

    TempDir temp;
    fs::path path = temp / kAppId / "settings.json";
    std::string keyring_bus;
    HttpStandIn site;
};

TEST_F(AccountToken, WhoAmISendsTheTokenAndPassesStatusAndBodyOn) {
    site.answer("/api/whoami/", {.status = 200, .body = R"({"name": "Ada", "id": 7})"});
    sign_in(site.origin() + "/");  // a trailing slash is dropped
    const auto who = whoami_at(path);
    ASSERT_TRUE(who.has_value()) << who.error();
    EXPECT_EQ(to_json(*who).dump(), R"({"status":200,"body":{"id":7,"name":"Ada"}})");
    const auto requests = site.requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/api/whoami/");
    EXPECT_EQ(requests[0].headers.at("authorization"), "Bearer tok-123");
    EXPECT_EQ(requests[0].headers.at("user-agent"), "FenraOffice/0.1.0");
    EXPECT_EQ(held(), "tok-123");
}

TEST_F(AccountToken, EveryStatusReachesThePageAndOnlyWhoAmIForgetsOn401) {
    // The columns in the order the rows read best; the padding is of no account in a test.
    struct Case {  // NOLINT(clang-analyzer-optin.performance.Padding)
        const char* route;
        int status;
        std::string body;
        json expected_body;
        bool forgets;
    };
    const Case cases[] = {
        {"/api/whoami/", 401, R"({"detail": "expired"})", {{"detail", "expired"}}, true},
        {"/api/destinations/", 401, R"({"detail": "expired"})", {{"detail", "expired"}}, false},
        {"/api/whoami/", 403, "{}", json::object(), false},
        {"/api/whoami/", 500, "<html>oops</html>", nullptr, false},
        {"/api/whoami/", 200, "not json", nullptr, false},
        {"/api/whoami/", 200, "", nullptr, false},
        {"/api/destinations/", 200, R"([{"id": "yt"}])", json::array({{{"id", "yt"}}}), false},
        {"/api/destinations/", 404, "", nullptr, false},
    };
    for (const Case& c : cases) {
        site.answer(c.route, {.status = c.status, .body = c.body});
        sign_in(site.origin());
        const bool is_whoami = std::string_view(c.route) == "/api/whoami/";
        const auto reply = is_whoami ? whoami_at(path) : destinations_at(path);
        ASSERT_TRUE(reply.has_value()) << c.route << " " << c.status << ": " << reply.error();
        EXPECT_EQ(reply->status, c.status) << c.route;
        EXPECT_EQ(reply->body, c.expected_body) << c.route << " " << c.status;
        if (c.forgets) {
            EXPECT_EQ(settings(), after_forgetting(site.origin())) << c.route << " " << c.status;
            EXPECT_EQ(held(), std::nullopt) << c.route << " " << c.status;
        } else {
            EXPECT_EQ(held(), "tok-123") << c.route << " " << c.status;
            EXPECT_EQ(settings().value("accountName", ""), "Ada") << c.route << " " << c.status;
        }
    }
}

TEST_F(AccountToken, A401ForgetsOnlyTheTokenThatWasSent) {
    // While who-am-I carries the old token, a new sign-in keeps its own and the page
    // remembers its account; then the site refuses the old token.
    site.answer("/api/whoami/",
                {.status = 401, .body = R"({"detail": "expired"})", .before_answer = [this] {
                     ASSERT_TRUE(settings::store_token(path, "tok-new"));
                     ASSERT_TRUE(settings::set_at(path, "accountState", {{"name", "Grace"}}));
                 }});
    sign_in(site.origin());
    const auto who = whoami_at(path);
    ASSERT_TRUE(who.has_value()) << who.error();
    EXPECT_EQ(who->status, 401);
    ASSERT_EQ(site.requests().size(), 1U);
    EXPECT_EQ(site.requests()[0].headers.at("authorization"), "Bearer tok-123");
    EXPECT_EQ(held(), "tok-new");
    EXPECT_EQ(settings().value("accountState", json()), json({{"name", "Grace"}}));
}

TEST_F(AccountToken, ExchangeKeepsTheTokenOrReportsTheSitesWords) {
    struct Case {
        int status;
        std::string body;
        std::optional<std::string> failure;  // nullopt: succeeds
        std::optional<std::string> kept;     // the token in the store afterwards
    };
    const Case cases[] = {
        {200, R"({"token": "new-token", "user": "Ada"})", std::nullopt, "new-token"},
        {201, R"({"token": "created"})", std::nullopt, "created"},
        {400, R"({"error": "expired"})", "expired", std::nullopt},
        {400, R"({"error": ""})", "", std::nullopt},
        {400, R"({"error": 5})", "The site would not issue a token.", std::nullopt},
        {500, "<html>down</html>", "The site would not issue a token.", std::nullopt},
        {302, "", "The site would not issue a token.", std::nullopt},
        {200, R"({"token": ""})", "The site did not send a token.", std::nullopt},
        {200, R"({"token": 5})", "The site did not send a token.", std::nullopt},
        {200, R"(["token"])", "The site did not send a token.", std::nullopt},
        {200, "token=abc", "The site did not send a token.", std::nullopt},
        {200, R"({"token": "a\r\nX-Injected: 1"})", "The site did not send a token.", std::nullopt},
    };
    for (const Case& c : cases) {
        signed_out({{"accountSite", site.origin()}});
        site.answer("/api/token/", {.status = c.status, .body = c.body});
        const auto exchanged = exchange_at(path, "the code", "v\"1");
        if (c.failure) {
            ASSERT_FALSE(exchanged.has_value()) << c.status << " " << c.body;
            EXPECT_EQ(exchanged.error(), *c.failure) << c.status << " " << c.body;
        } else {
            EXPECT_TRUE(exchanged.has_value())
                << c.status << " " << c.body << ": " << exchanged.error();
        }
        EXPECT_EQ(held(), c.kept) << c.status << " " << c.body;
    }
    const auto requests = site.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/api/token/");
    EXPECT_EQ(requests[0].body, R"({"code":"the code","verifier":"v\"1"})");
    EXPECT_EQ(requests[0].headers.at("content-type"), "application/json");
    EXPECT_EQ(requests[0].headers.at("user-agent"), "FenraOffice/0.1.0");
    EXPECT_FALSE(requests[0].has_header("authorization"));
}

TEST_F(AccountToken, SignOutTellsTheSiteAndForgetsWhateverItAnswers) {
    site.answer("/api/sign-out/", {.status = 500, .body = "down"});
    sign_in(site.origin());
    ASSERT_TRUE(sign_out_at(path));
    EXPECT_EQ(settings(), after_forgetting(site.origin()));
    EXPECT_EQ(held(), std::nullopt);
    const auto requests = site.requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/api/sign-out/");
    EXPECT_EQ(requests[0].headers.at("authorization"), "Bearer tok-123");
    EXPECT_EQ(requests[0].headers.at("content-length"), "0");
    EXPECT_EQ(requests[0].body, "");

    // Without a token there is nothing to tell the site; the local keys still go.
    signed_out({{"accountSite", site.origin()}, {"accountName", "Ada"}});
    ASSERT_TRUE(sign_out_at(path));
    EXPECT_EQ(settings(), json({{"accountSite", site.origin()}}));
    EXPECT_EQ(site.requests().size(), 1U);
}

TEST_F(AccountToken, SignOutSucceedsLocallyWhenTheSiteIsGoneOrSlow) {
    sign_in(closed_origin());
    ASSERT_TRUE(sign_out_at(path));
    EXPECT_EQ(held(), std::nullopt);

    site.answer("/api/sign-out/", CannedAnswer::stalling());
    sign_in(site.origin());
    ASSERT_TRUE(sign_out_at(path, 300ms));
    EXPECT_EQ(settings(), after_forgetting(site.origin()));
    EXPECT_EQ(held(), std::nullopt);
}

}  // namespace
}  // namespace fenra::account
