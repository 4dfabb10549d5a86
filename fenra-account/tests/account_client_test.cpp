#include <base/testing/files.h>
#include <base/testing/temp_dir.h>
#include <fenra/account/account.h>
#include <fenra/account/account_site.h>
#include <fenra/account/http_client.h>
#include <fenra/account/listener.h>
#include <fenra/settings/token_store.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <tuple>

#include "support/child_process.h"
#include "support/http_stand_in.h"
#include "support/no_session_bus.h"

// This binary runs with DBUS_SESSION_BUS_ADDRESS pointing nowhere (see CMakeLists.txt), so
// the token store keeps the token in the settings file, where these tests put it. The calls
// that send, keep or forget the token run against a real keyring as well, in
// account_token_test.cpp.
namespace fenra::account {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using base::testing::read_file;
using base::testing::TempDir;
using base::testing::write_file;
using fenra::account::testing::CannedAnswer;
using fenra::account::testing::HttpStandIn;
using fenra::settings::testing::ChildProcess;
using fenra::settings::testing::run_program;
using nlohmann::json;

const std::string kUnreachable = std::string("Could not reach ") + FENRA_ACCOUNT_HOST + ".";

// A port on 127.0.0.1 that nothing listens on.
std::string closed_origin() {
    auto listener = fenra::account::open_listener();
    const std::string origin = "http://127.0.0.1:" + std::to_string(listener->port());
    listener->close();
    return origin;
}

class AccountClient : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(fenra::settings::testing::assert_session_bus_points_nowhere());
        fs::create_directories(path.parent_path());
    }

    void write_settings(const json& map) { write_file(path, map.dump()); }
    json settings() const { return settings::read_at(path); }

    // Signed in against the stand-in, with the page's remembered account and preferences.
    void sign_in(const std::string& site_address) {
        write_settings({{"accountToken", "tok-123"},
                        {"accountSite", site_address},
                        {"accountState", {{"name", "Ada"}}},
                        {"accountCache", {{"name", "Ada"}}},
                        {"accountName", "Ada"},
                        {"titlebar", "system"},
                        {"ui.width", 240}});
    }
    static json after_forgetting(const std::string& site_address) {
        return {{"accountSite", site_address}, {"titlebar", "system"}, {"ui.width", 240}};
    }

    TempDir temp;
    fs::path path = temp / "com.example.app" / "settings.json";
    HttpStandIn site;
};

TEST_F(AccountClient, WithoutATokenNothingIsAskedEvenOfAnUnacceptableSite) {
    for (const std::string& configured : {site.origin(), std::string("http://evil.example")}) {
        write_settings({{"accountSite", configured}, {"accountToken", ""}});
        const auto who = whoami_at(path);
        ASSERT_TRUE(who.has_value()) << who.error();
        EXPECT_EQ(to_json(*who).dump(), R"({"status":0,"body":null})");
        const auto where = destinations_at(path);
        ASSERT_TRUE(where.has_value()) << where.error();
        EXPECT_EQ(where->status, 0);
    }
    EXPECT_TRUE(site.requests().empty());
}

TEST_F(AccountClient, AHostileSiteIsSentNothing) {
    site.answer("/api/whoami/", {.status = 200, .body = "{}"});
    site.answer("/api/token/", {.status = 200, .body = R"({"token": "t"})"});
    const std::string port = std::to_string(site.port());
    const std::string hostile[] = {
        "http://LOCALHOST:" + port,
        "HTTP://127.0.0.1:" + port,
        "Http://127.0.0.1:" + port,
        "http://127.0.0.1:",
        "http://localhost:" + port + "a",
        "http://127.0.0.1:" + port + "@evil.example",
        "http://evil.example@127.0.0.1:" + port,
        "https://user@127.0.0.1:" + port,
        "https://127.0.0.1:" + port + "\\@evil.example",
        "http://127.0.0.1\\:" + port,
        "http://127.1:" + port,
        "https://",
        "ftp://127.0.0.1:" + port,
    };
    for (const std::string& configured : hostile) {
        sign_in(configured);
        const auto who = whoami_at(path);
        ASSERT_FALSE(who.has_value()) << configured;
        EXPECT_EQ(who.error(), kNotSecure) << configured;
        EXPECT_EQ(exchange_at(path, "code", "verifier").error(), kNotSecure) << configured;
        EXPECT_EQ(hub_summary_at(path).error(), kNotSecure) << configured;
        EXPECT_EQ(account_api_base_at(path).error(), kNotSecure) << configured;
        // Sign-out skips the request but still signs out here.
        ASSERT_TRUE(sign_out_at(path)) << configured;
        EXPECT_EQ(settings(), after_forgetting(configured)) << configured;
    }
    EXPECT_TRUE(site.requests().empty());
}

TEST_F(AccountClient, ASiteThatCannotBeReachedNamesTheDefaultHost) {
    sign_in(closed_origin());
    EXPECT_EQ(whoami_at(path).error(), kUnreachable);
    EXPECT_EQ(destinations_at(path).error(), kUnreachable);
    EXPECT_EQ(exchange_at(path, "c", "v").error(), kUnreachable);
    EXPECT_EQ(settings().value("accountToken", ""), "tok-123") << "no answer forgets nothing";
}

TEST_F(AccountClient, ASlowSiteTimesOut) {
    site.answer("/slow/", CannedAnswer::stalling());
    auto http = client(500ms);
    ASSERT_TRUE(http.has_value()) << http.error();
    const auto response = http->send({.method = Request::Method::get,
                                      .url = site.origin() + "/slow/",
                                      .bearer_token = std::nullopt,
                                      .json_body = std::nullopt});
    ASSERT_FALSE(response.has_value());
    EXPECT_TRUE(response.error().timed_out);
    EXPECT_EQ(offline(response.error()),
              std::string(FENRA_ACCOUNT_HOST) + " took too long to answer.");
}

TEST_F(AccountClient, SignOutLeavesTheTokenInNoKeptAsideCopy) {
    site.answer("/api/sign-out/", {.status = 200, .body = "{}"});
    // A broken file that still names the token is kept aside by the next write.
    write_file(path, R"({"accountToken": "tok-123", "accountSite": ")" + site.origin() + R"(",)");
    ASSERT_TRUE(settings::set_at(path, "accountSite", site.origin()));
    ASSERT_EQ(settings::kept_aside_copies(path).size(), 1U);
    write_file(path, R"({"accountToken": "tok-123")");  // broken again, as sign-out begins
    // And a write that never finished.
    write_file(path.parent_path() / "settings.json.4242-0.part", R"({"accountToken": "tok-123"})");
    ASSERT_TRUE(sign_out_at(path));
    EXPECT_TRUE(settings::kept_aside_copies(path).empty());
    for (const auto& entry : fs::directory_iterator(path.parent_path())) {
        EXPECT_EQ(read_file(entry.path()).find("tok-123"), std::string::npos) << entry.path();
    }
}

TEST_F(AccountClient, VerificationStaysOnForASelfSignedSite) {
    const std::string cert = (temp / "cert.pem").string();
    const std::string key = (temp / "key.pem").string();
    ASSERT_EQ(run_program({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                           key, "-out", cert, "-days", "1", "-subj", "/CN=127.0.0.1", "-addext",
                           "subjectAltName=IP:127.0.0.1"}),
              0);
    ChildProcess server(
        {"openssl", "s_server", "-accept", "127.0.0.1:0", "-cert", cert, "-key", key, "-www"});
    std::string origin;
    while (auto line = server.read_line(10s)) {
        if (line->starts_with("ACCEPT ")) {
            origin = "https://" + line->substr(7);
            break;
        }
    }
    ASSERT_FALSE(origin.empty()) << "openssl s_server did not start";
    // The stand-in itself is sound: a client that trusts its certificate gets an answer.
    std::string control;
    ASSERT_EQ(run_program({"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "--cacert", cert,
                           origin + "/"},
                          &control),
              0);
    EXPECT_EQ(control, "200");

    sign_in(origin);
    EXPECT_EQ(whoami_at(path).error(), kUnreachable);
    EXPECT_THAT(hub_summary_at(path).error(),
                ::testing::StartsWith("Could not reach FenraOffice account data: "));
    EXPECT_EQ(settings().value("accountToken", ""), "tok-123");
}

TEST_F(AccountClient, HubSummaryPassesTheBodyThroughByItsRule) {
    struct Case {
        int status;
        std::string body;
        json expected;
    };
    const Case cases[] = {
        {200,
         R"({"workspaces": [], "upcoming": []})",
         {{"upcoming", json::array()}, {"workspaces", json::array()}}},
        {200, "", nullptr},
        {200, "oops", {{"detail", "oops"}}},
        {502, "bad \xFF gateway", {{"detail", "bad \xEF\xBF\xBD gateway"}}},
        {500, R"({"error": "boom"})", {{"error", "boom"}}},
        {401, R"({"detail": "expired"})", {{"detail", "expired"}}},
    };
    for (const Case& c : cases) {
        site.answer("/api/hollo/hub/summary/", {.status = c.status, .body = c.body});
        sign_in(site.origin());
        const auto summary = hub_summary_at(path);
        ASSERT_TRUE(summary.has_value()) << c.status << ": " << summary.error();
        EXPECT_EQ(summary->status, c.status);
        EXPECT_EQ(summary->body, c.expected) << c.status << " " << c.body;
        EXPECT_EQ(settings().value("accountToken", ""), "tok-123") << "the summary forgets nothing";
    }
    const auto requests = site.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].headers.at("authorization"), "Bearer tok-123");
    EXPECT_FALSE(requests[0].has_header("user-agent"));
    EXPECT_EQ(to_json(ApiResponse{200, nullptr}).dump(), R"({"status":200,"body":null})");
}

TEST_F(AccountClient, HubSummaryFailures) {
    write_settings({{"accountSite", site.origin()}});
    EXPECT_EQ(hub_summary_at(path).error(), "Sign in with FenraOffice first");
    EXPECT_TRUE(site.requests().empty());

    sign_in(closed_origin());
    EXPECT_THAT(hub_summary_at(path).error(),
                ::testing::StartsWith("Could not reach FenraOffice account data: "));
}

TEST_F(AccountClient, ForgetRemovesExactlyTheFourAccountKeys) {
    write_file(path, R"({"accountToken": "t", "accountState": {}, "accountCache": {},
                       "accountName": "Ada", "accountSite": "https://a.example",
                       "titlebar": "system", "ui.x": 1, "viewPrefs": [], "uiTheme": "dark"})");
    ASSERT_TRUE(forget_at(path));
    EXPECT_EQ(settings::read_at(path), json({{"accountSite", "https://a.example"},
                                             {"titlebar", "system"},
                                             {"ui.x", 1},
                                             {"viewPrefs", json::array()},
                                             {"uiTheme", "dark"}}));
    EXPECT_EQ(settings::load_token(path).value(), std::nullopt);
}

TEST_F(AccountClient, EntryPointsResolveTheSettingsPathFromTheApp) {
    site.answer("/api/whoami/", {.status = 200, .body = R"({"name": "Ada"})"});
    site.answer("/api/hollo/hub/summary/", {.status = 200, .body = "{}"});
    sign_in(site.origin() + "/base");
    const settings::App app{"com.example.app",
                            [this](std::string_view name) -> std::optional<std::string> {
                                if (name == "XDG_CONFIG_HOME") {
                                    return temp.path().string();
                                }
                                return std::nullopt;
                            }};
    EXPECT_EQ(account_api_base(app).value(), site.origin() + "/base/api");
    std::ignore = whoami(app);
    std::ignore = hub_summary(app);
    const auto requests = site.requests();
    ASSERT_EQ(requests.size(), 2U);
    EXPECT_EQ(requests[0].target, "/base/api/whoami/");
    EXPECT_EQ(requests[1].target, "/base/api/hollo/hub/summary/");

    const settings::App broken{"com.example.app",
                               [this](std::string_view name) -> std::optional<std::string> {
                                   if (name == "XDG_CONFIG_HOME") {
                                       return (temp / "com.example.app" / "settings.json").string();
                                   }
                                   return std::nullopt;
                               }};
    EXPECT_THAT(whoami(broken).error(), ::testing::StartsWith("Failed to create app config dir: "));
    EXPECT_THAT(sign_out(broken).error(),
                ::testing::StartsWith("Failed to create app config dir: "));
}

}  // namespace
}  // namespace fenra::account
