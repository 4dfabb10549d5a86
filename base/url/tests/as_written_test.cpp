// Reading an address as its text is written, and the percent-decoding the sign-in's redirect
// shares with the parser.

#include <base/url/as_written.h>
#include <base/url/percent_decode.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using fenra::url::is_loopback_name;
using fenra::url::parse;
using fenra::url::percent_decode;
using fenra::url::written_authority;

// Each text is parsed first, then written_authority is given both the text and the parsed URL.
// Where it accepts, it must return the host and port as spelled: "Account.EXAMPLE" keeps its
// capitals and "00443" its zeros.
TEST(WrittenAuthority, OnlyTextSpelledAsItIsRead) {
    struct Case {
        std::string text;
        std::optional<std::string> host;  // nullopt: not as written
        // With a host present, nullopt means no port was written; a default port that was written
        // is still expected, as "443". In refused rows it is not compared.
        std::optional<std::string> port;
    };
    const Case cases[] = {
        {"https://account.example", "account.example", std::nullopt},
        {"https://account.example/a?b#c", "account.example", std::nullopt},
        {"https://account.example?b", "account.example", std::nullopt},
        {"https://account.example#c", "account.example", std::nullopt},
        {"https://Account.EXAMPLE/", "Account.EXAMPLE", std::nullopt},
        {"https://account.example.:8443/", "account.example.", "8443"},
        {"https://account.example:443/", "account.example", "443"},
        {"https://account.example:00443/", "account.example", "00443"},
        {"http://127.0.0.1:0/", "127.0.0.1", "0"},
        {"http://[::1]:9/", "[::1]", "9"},
        {"https://[2001:DB8::1]/", "[2001:DB8::1]", std::nullopt},
        {"https://account.example/a\\b", "account.example", std::nullopt},
        // The parser reads these otherwise than they are written.
        {"HTTPS://account.example/", std::nullopt, std::nullopt},
        {"https:account.example/", std::nullopt, std::nullopt},
        {"https:/account.example/", std::nullopt, std::nullopt},
        {"https:\\\\account.example/", std::nullopt, std::nullopt},
        {"https:///account.example/", std::nullopt, std::nullopt},
        {"https://user@account.example/", std::nullopt, std::nullopt},
        {"https://@account.example/", std::nullopt, std::nullopt},
        {"https://evil.example\\@account.example/", std::nullopt, std::nullopt},
        {"https://account.example\\path", std::nullopt, std::nullopt},
        {"https://acc\tount.example/", std::nullopt, std::nullopt},
        {"https://account.example\n/", std::nullopt, std::nullopt},
        {"https://account.example\x01", std::nullopt, std::nullopt},
        {"https://%61ccount.example/", std::nullopt, std::nullopt},
        {"https://account.example:/", std::nullopt, std::nullopt},
        {"https://account.example:/x", std::nullopt, std::nullopt},
        {"http://127.1:8000/", std::nullopt, std::nullopt},
        {"http://0x7f.0.0.1:8000/", std::nullopt, std::nullopt},
        {"http://[0:0::1]:9/", std::nullopt, std::nullopt},
        {"https://[2001:0db8::1]/", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto url = parse(c.text);
        // The refused rows must parse too, which shows that the refusal comes from
        // written_authority and not from a failed parse. It also stops the test before an empty
        // result is dereferenced.
        ASSERT_TRUE(url) << c.text;
        const auto written = written_authority(c.text, *url);
        EXPECT_EQ(written.has_value(), c.host.has_value()) << c.text;
        // A mismatch above does not end the test, so both optionals are checked before they are
        // read.
        if (written && c.host) {
            EXPECT_EQ(written->host, *c.host) << c.text;
            EXPECT_EQ(written->port, c.port) << c.text;
        }
    }
}

// No parsing is involved: "127.1" and "[0::1]" are refused although the parser would read them as
// loopback addresses, and so is 127.0.0.2.
TEST(WrittenAuthority, TheLoopbackNamesAreExactBytes) {
    for (const char* name : {"127.0.0.1", "localhost", "[::1]"}) {
        EXPECT_TRUE(is_loopback_name(name)) << name;
    }
    for (const char* name : {"LOCALHOST", "127.1", "127.0.0.2", "[0::1]", "localhost.", ""}) {
        EXPECT_FALSE(is_loopback_name(name)) << name;
    }
}

TEST(PercentDecode, TwoHexDigitsMakeAByteAndEverythingElseStays) {
    // In "%%41" the first "%" has no hex digit after it and stays, then "%41" decodes to "A". The
    // row with "%00" gives its length because a string built from the bare literal would end at
    // the zero byte. "+" is not turned into a space.
    const std::pair<std::string, std::string> cases[] = {
        {"a%20b", "a b"},
        {"%c3%A9", "\xC3\xA9"},
        {"%zz", "%zz"},
        {"%4", "%4"},
        {"%", "%"},
        {"%%41", "%A"},
        {"a%00b", std::string("a\0b", 3)},
        {"+", "+"},
        {"%2B%2b", "++"},
        {"%FF", "\xFF"},
        {"", ""},
    };
    for (const auto& [encoded, decoded] : cases) {
        EXPECT_EQ(percent_decode(encoded), decoded) << encoded;
    }
}

}  // namespace
