#include <base/process/open_in_browser.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <hub/open_in_browser.h>

#include <algorithm>

#include "scratch.h"

using namespace fenra::hub;
using namespace fenra::hub::scratch;

namespace {

constexpr std::string_view kHost = "account.example.org";
const std::string kRefused = "FenraOffice refused to open a link outside its own site";
const std::string kInsecure = "Only a secure web address can be opened";

struct Address {
    std::string input;
    // What the opener receives, or the message when nothing is opened.
    std::string opened_or_message;
    bool opens;
};

Address opens(std::string input, std::string argument) {
    return {std::move(input), std::move(argument), true};
}
Address refused(std::string input, const std::string& message) {
    return {std::move(input), message, false};
}

const std::vector<Address> kAddresses = {
    opens("https://account.example.org/settings/profile?tab=2&x=%20y#top",
          "https://account.example.org/settings/profile?tab=2&x=%20y#top"),
    opens("https://account.example.org:8443/", "https://account.example.org:8443/"),
    opens("http://127.0.0.1:48213/callback?code=abc&state=xyz",
          "http://127.0.0.1:48213/callback?code=abc&state=xyz"),
    opens("  \thttps://account.example.org/welcome \r\n", "https://account.example.org/welcome"),
    // The URL reader keeps U+3000 (as %E3%80%80); the opener trims it as white space.
    opens("https://account.example.org/a\u3000", "https://account.example.org/a"),
    opens("https://Account.Example.ORG/x", "https://Account.Example.ORG/x"),
    opens("https://account.example.org:443/x", "https://account.example.org:443/x"),
    opens("https://account.example.org?q", "https://account.example.org?q"),

    refused("https://www.account.example.org/", kRefused),
    refused("https://account.example.org.evil.example/", kRefused),
    refused("https://evil.example/https://account.example.org/", kRefused),
    refused("https://account.example.org./", kRefused),
    refused("https://jdoe@account.example.org/", kRefused),
    refused("https://:secret@account.example.org/", kRefused),
    refused("http://account.example.org/", kRefused),
    refused("wss://account.example.org/", kRefused),
    refused("http://127.0.0.1/", kRefused),
    refused("http://127.0.0.1:80/", kRefused),
    refused("https://127.0.0.1:8443/", kRefused),
    refused("http://[::2]:8080/", kRefused),
    refused("http://127.0.0.2:8080/", kRefused),
    refused("https://account.example.org:99999/", kRefused),
    refused("javascript:alert(1)", kRefused),
    refused("file:///etc/passwd", kRefused),
    refused("/relative/path", kRefused),
    refused("", kRefused),
    refused("https://xn--ccount-9ta.example.org/", kRefused),
    refused("https://account.example.org@evil.example/", kRefused),
    refused("https://evil.example\\@account.example.org/", kRefused),
    refused("http://localhost/", kRefused),
    refused("http://[::1]/", kRefused),
    refused("http://127.0.0.1:8000@evil.example/", kRefused),
    refused("ws://127.0.0.1:8000/", kRefused),

    // Accepted by the hub's reading, refused by the opener's, which reads the text as sent.
    refused("HTTPS://account.example.org/x", kInsecure),
    refused("https:account.example.org/x", kInsecure),
    refused("http://localhost:48213/callback", kInsecure),
    refused("http://[::1]:48213/callback", kInsecure),
    refused("http://LOCALHOST:48213/", kInsecure),
    refused("http://0x7f.1:48213/", kInsecure),
    refused("\x01https://account.example.org/", kInsecure),
    refused("https:\\\\account.example.org/", kInsecure),
    refused("http://127.1:48213/", kInsecure),
    refused("https://%61ccount.example.org/", kInsecure),
    refused("https://account.example.org\\x", kInsecure),
    refused("https://account.exa\tmple.org/", kInsecure),
};

TEST(HubCheck, AcceptsOnlyTheDefaultHostAndLoopbackWithAPort) {
    for (const Address& address : kAddresses) {
        EXPECT_EQ(hub_accepts_address(address.input, kHost), address.opened_or_message != kRefused)
            << '"' << address.input << '"';
    }
    // The host is the deployment's, not a fixed one.
    EXPECT_TRUE(hub_accepts_address("https://id.other.example/", "id.other.example"));
    EXPECT_FALSE(hub_accepts_address("https://account.example.org/", "id.other.example"));
}

// A fake desktop opener first on PATH, standing in for the person's browser.
class OpenInBrowser : public ::testing::Test {
  protected:
    [[nodiscard]] fs::path bin() const { return root_.path() / "bin"; }
    [[nodiscard]] fs::path records() const { return root_.path() / "records"; }

    void SetUp() override {
        fs::create_directories(bin());
        fs::create_directories(records());
    }

    [[nodiscard]] std::string path_with_bin() const { return bin().string() + ":/usr/bin:/bin"; }

    TempDir root_;
};

TEST_F(OpenInBrowser, BothChecksThenTheOpenerGetsTheTrimmedAddress) {
    write_recording_program(bin() / "xdg-open", records());
    EnvOverride path("PATH", path_with_bin().c_str());

    // Refusals first: had any of them started the opener, its record would be there by
    // the time the accepted ones have all arrived.
    std::vector<const Address*> ordered;
    for (const Address& address : kAddresses) {
        if (!address.opens) {
            ordered.push_back(&address);
        }
    }
    std::vector<std::vector<std::string>> expected_runs;
    for (const Address& address : kAddresses) {
        if (address.opens) {
            ordered.push_back(&address);
            expected_runs.push_back({(bin() / "xdg-open").string(), address.opened_or_message});
        }
    }
    for (const Address* address : ordered) {
        const std::string expected = address->opens ? "(succeeded)" : address->opened_or_message;
        EXPECT_EQ(message_of(open_in_browser(address->input, kHost)), expected)
            << '"' << address->input << '"';
    }

    std::vector<std::vector<std::string>> runs;
    ASSERT_TRUE(eventually([&] {
        runs = recorded_runs(records());
        return runs.size() >= expected_runs.size();
    }));
    std::ranges::sort(runs);
    std::ranges::sort(expected_runs);
    EXPECT_EQ(runs, expected_runs);
}

TEST_F(OpenInBrowser, SecondCheckAloneReadsTheTextAsReceived) {
    write_recording_program(bin() / "xdg-open", records());
    EnvOverride path("PATH", path_with_bin().c_str());
    for (const char* text : {"http://localhost:1/", "HTTPS://x/", "http://127.0.0.1/",
                             "http://127.0.0.1", "ftp://x/", "https:/x", ""}) {
        EXPECT_EQ(message_of(fenra::process::open_in_browser(text)), kInsecure) << text;
    }
    ASSERT_TRUE(fenra::process::open_in_browser("\u00A0http://127.0.0.1:9/\u2003").has_value());
    std::vector<std::vector<std::string>> runs;
    ASSERT_TRUE(eventually([&] {
        runs = recorded_runs(records());
        return !runs.empty();
    }));
    EXPECT_EQ(runs, (std::vector<std::vector<std::string>>{
                        {(bin() / "xdg-open").string(), "http://127.0.0.1:9/"}}));
}

TEST_F(OpenInBrowser, OpenerMissingOrNotRunnable) {
    const std::string address = "https://account.example.org/";
    {
        EnvOverride path("PATH", bin().c_str());
        EXPECT_EQ(message_of(open_in_browser(address, kHost)),
                  "Could not open the browser: No such file or directory (os error 2)");
    }
    write_file(bin() / "xdg-open", "#!/bin/sh\n", kNotExecutable);
    EnvOverride path("PATH", bin().c_str());
    EXPECT_EQ(message_of(open_in_browser(address, kHost)),
              "Could not open the browser: Permission denied (os error 13)");
}

}  // namespace
