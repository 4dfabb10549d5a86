#include <fenra/account/account_site.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace fenra::account {
namespace {

// With no site configured, the token goes to the deployment's own host over https: the site
// must be one the token may go to, or every sign-in of the build would be refused.
TEST(AccountSite, NothingConfiguredCallsTheDeploymentsHostOverHttps) {
    const auto site = account_site_from(std::nullopt);
    ASSERT_TRUE(site.has_value()) << site.error();
    EXPECT_EQ(*site, std::string("https://") + FENRA_ACCOUNT_HOST);
}

TEST(AccountSite, WhereTheTokenMayGo) {
    struct Case {
        std::string address;
        bool allowed;
    };
    const Case cases[] = {
        {"https://account.example", true},
        {"https://account.example:8443/base/path?x#y", true},
        {"  https://account.example  ", true},
        {"https://192.0.2.7", true},
        {"http://127.0.0.1", true},
        {"http://127.0.0.1:8000", true},
        {"http://127.0.0.1:8000/api", true},
        {"http://localhost", true},
        {"http://localhost:1", true},
        {"http://[::1]", true},
        {"http://[::1]:9", true},
        {"http://[::1]:9/x?y#z", true},
        {"http://localhost/", true},
        {"http://127.0.0.1?q", true},
        {"https://account.example/", true},
        {"https://account.example?q", true},
        {"https://account.example#f", true},
        {"https://Account.EXAMPLE", true},
        {"https://account.example:443", true},
        {"https://account.example.:8443", true},
        {"https://[2001:db8::1]:8443/x", true},
        {"https://account.example/a\tb", true},
        {"https://account.example/a b", true},
        {"https://account.example/\\evil.example", true},
        {"\xC2\xA0https://account.example\xE2\x80\x83", true},
        {"http://127.0.0.1:", false},
        {"http://127.0.0.1:80a", false},
        {"http://127.0.0.1:8000:9000", false},
        {"http://127.0.0.1.evil.example", false},
        {"http://[::1]evil.example", false},
        {"http://[0:0::1]:9", false},
        {"http://0x7f.0.0.1:8000", false},
        {"http://localhost:8000\\@evil.example", false},
        {"http:\\\\127.0.0.1:8000", false},
        {"http:127.0.0.1:8000", false},
        {"https:account.example", false},
        {"https:/account.example", false},
        {"https:\\\\account.example", false},
        {"\x01https://account.example", false},
        {"https://account.example\x01", false},
        {"https://@account.example", false},
        {"https://:@account.example", false},
        {"https://acc\nount.example", false},
        {"https://account.example\r\n/path", false},
        {"wss://account.example", false},
        // Read otherwise by the URL parser than they are written, or not read at all.
        {"https://b\u00FCcher.example", false},
        {"https://xn--bcher-kva.example", false},
        {"https://127.1", false},
        {"https://[2001:0db8::1]", false},
        {"https://%61ccount.example", false},
        {"https://acc<ount.example", false},
        {"https://[::1", false},
        {"https://account.example:", false},
        {"https://account.example:99999", false},
        {"http://localhost:99999", false},
        {"javascript:alert(1)", false},
        {"http://localhost:80a", false},
        {"http://localhost:-1", false},
        {"http://localhost:+80", false},
        {"http://[::1]:", false},
        {"http://[::1]x", false},
        {"http://LOCALHOST", false},
        {"http://Localhost:8000", false},
        {"http://127.0.0.2:8000", false},
        {"http://127.1:8000", false},
        {"http://localhost.example.com", false},
        {"http://account.example", false},
        {"http://127.0.0.1@evil.example", false},
        {"http://evil.example@127.0.0.1", false},
        {"http://127.0.0.1:8000@evil.example", false},
        {"HTTPS://account.example", false},
        {"Https://account.example", false},
        {"HTTP://127.0.0.1:8000", false},
        {"https://user@account.example", false},
        {"https://user:pw@account.example", false},
        {"https://evil.example\\@account.example", false},
        {"https://account.example\\path", false},
        {"https://", false},
        {"https:///path", false},
        {"https://?q", false},
        {"https://#f", false},
        {"https://acc ount.example", false},
        {"https://acc\tount.example", false},
        {"https://acc\xC2\xA0ount.example", false},
        {"https://acc\xC2\x85ount.example", false},
        {std::string("https://acc\0ount.example", 24), false},
        {"https://acc\x7Fount.example", false},
        {"ftp://account.example", false},
        {"//account.example", false},
        {"account.example", false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(token_destination_allowed(c.address), c.allowed) << c.address;
    }
}

TEST(AccountSite, ConfiguredSiteIsTrimmedOrFallsBackToTheDefault) {
    struct Case {
        std::optional<std::string> configured;
        std::string site;
    };
    const Case cases[] = {
        {std::nullopt, default_site()},
        {"", default_site()},
        {"   ", default_site()},
        {"///", default_site()},
        {"http://127.0.0.1:8000/", "http://127.0.0.1:8000"},
        {" https://a.example/base/// ", "https://a.example/base"},
        {"https://a.example", "https://a.example"},
    };
    for (const Case& c : cases) {
        const auto site = account_site_from(c.configured);
        ASSERT_TRUE(site.has_value()) << c.configured.value_or("(none)") << ": " << site.error();
        EXPECT_EQ(*site, c.site);
    }
}

TEST(AccountSite, UnacceptableSitesAreRefusedWithTheNotSecureMessage) {
    for (const char* configured : {"http://account.example", "HTTPS://a.example", "https://",
                                   "http://127.0.0.1:", "https://a@b.example", " / / "}) {
        const auto site = account_site_from(configured);
        ASSERT_FALSE(site.has_value()) << configured;
        EXPECT_EQ(site.error(), "The account site is not a secure address, so nothing was sent.");
    }
}

}  // namespace
}  // namespace fenra::account
