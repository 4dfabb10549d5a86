/*
 * Checks the token store against a real keyring, and against session buses that are dead, mute,
 * without a Secret Service or with one that never replies. Tests act through store_token,
 * load_token and clear_token, then look at both places a token can be: the settings file, and the
 * keyring as other clients see it. Those outside looks use keyring_bus, so they still work after a
 * test has pointed the environment at another bus. The last test calls the detail functions
 * directly, to pass them a short limit.
 */
#include <base/testing/files.h>
#include <base/testing/temp_dir.h>
#include <base/testing/unix_socket.h>
#include <fenra/settings/settings.h>
#include <fenra/settings/token_store.h>
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "../src/secret_service.h"
#include "support/child_process.h"
#include "support/keyring.h"
#include "support/keyring_test.h"

// Runs under with-keyring.sh (see KeyringTest).
namespace fenra::settings {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using base::testing::read_file;
using base::testing::write_file;
using fenra::settings::testing::ChildProcess;
using fenra::settings::testing::items_over_dbus;
using fenra::settings::testing::keyring_item;
using nlohmann::json;

class TokenStore : public fenra::settings::testing::KeyringTest {};

TEST_F(TokenStore, AStoredTokenLandsInTheKeyringAndNotInTheFile) {
    const fs::path path = settings_for("com.example.store");
    write_file(path, R"({"titlebar": "system"})");
    ASSERT_TRUE(store_token(path, "kr-token-1"));
    EXPECT_EQ(item("com.example.store"), "kr-token-1");
    // The raw text is searched as well as the parsed JSON below, so the token would be noticed
    // anywhere in the file.
    EXPECT_EQ(read_file(path).find("kr-token-1"), std::string::npos);
    EXPECT_EQ(read_at(path), json({{"titlebar", "system"}}));
    EXPECT_EQ(load_token(path).value(), "kr-token-1");
}

TEST_F(TokenStore, ALegacyTokenIsFoundAndTheNextStoreMovesIt) {
    const fs::path path = settings_for("com.example.legacy");
    write_file(path, R"({"accountToken": "legacy-token", "titlebar": "system"})");
    // The keyring holds no item for this identifier yet, so the token can only have come from the
    // file.
    EXPECT_EQ(load_token(path).value(), "legacy-token");
    ASSERT_TRUE(store_token(path, "fresh-token"));
    EXPECT_EQ(item("com.example.legacy"), "fresh-token");
    EXPECT_EQ(read_at(path), json({{"titlebar", "system"}}));
    EXPECT_EQ(load_token(path).value(), "fresh-token");
}

// Three stale copies are planted first: a keyring item made by another client, the key in the
// settings file and an unfinished write beside it.
TEST_F(TokenStore, StoringRemovesEveryOtherCopyItCanReach) {
    const fs::path path = settings_for("com.example.copies");
    ASSERT_TRUE(fenra::settings::testing::store_keyring_item("com.example.copies", "old-item",
                                                             keyring_bus));
    write_file(path, R"({"accountToken": "old-file", "titlebar": "system"})");
    // A write that never finished, from when the token was kept in the file.
    write_file(path.parent_path() / "settings.json.4242-7.part", R"({"accountToken": "old-part"})");
    ASSERT_TRUE(store_token(path, "new-token"));
    EXPECT_EQ(item("com.example.copies"), "new-token");
    // One unlocked item and no locked one: the new token replaced the planted item instead of
    // being added next to it.
    EXPECT_EQ(items_over_dbus("com.example.copies", keyring_bus), std::make_pair(1, 0));
    EXPECT_EQ(read_at(path), json({{"titlebar", "system"}}));
    // The planted tokens all begin with "old-", so a single search per file covers each of them.
    for (const auto& entry : fs::directory_iterator(path.parent_path())) {
        EXPECT_EQ(read_file(entry.path()).find("old-"), std::string::npos) << entry.path();
    }
    EXPECT_EQ(load_token(path).value(), "new-token");
}

// The token moves in three steps: token-a goes to the keyring, token-b to the file while the
// keyring is out of reach, and token-c back to the keyring. After the second step both places hold
// a token, and the file's has to win because it is the newer one.
TEST_F(TokenStore, ATokenKeptWhileTheKeyringWasAwayWinsOverTheItemLeftThere) {
    const fs::path path = settings_for("com.example.away");
    ASSERT_TRUE(store_token(path, "token-a"));
    without_keyring([&] {
        ASSERT_TRUE(store_token(path, "token-b"));
        EXPECT_EQ(load_token(path).value(), "token-b");
    });
    EXPECT_EQ(item("com.example.away"), "token-a") << "the keyring could not be reached";
    EXPECT_EQ(load_token(path).value(), "token-b");
    // The next sign-in with the keyring back leaves one copy, in the keyring.
    ASSERT_TRUE(store_token(path, "token-c"));
    EXPECT_EQ(item("com.example.away"), "token-c");
    // If the key stayed in the file, it would go on hiding the newer item in the keyring.
    EXPECT_FALSE(read_at(path).contains("accountToken"));
    EXPECT_EQ(load_token(path).value(), "token-c");
}

TEST_F(TokenStore, EachApplicationHasItsOwnItem) {
    const fs::path first = settings_for("com.example.first");
    const fs::path second = settings_for("com.example.second");
    ASSERT_TRUE(store_token(first, "token-a"));
    ASSERT_TRUE(store_token(second, "token-b"));
    // The first application is stored again after the second, so a replacement that hit the wrong
    // item would show up in the two loads below.
    ASSERT_TRUE(store_token(first, "token-a2"));  // replaces, does not add
    EXPECT_EQ(load_token(first).value(), "token-a2");
    EXPECT_EQ(load_token(second).value(), "token-b");
    ASSERT_TRUE(clear_token(first));
    EXPECT_EQ(load_token(first).value(), std::nullopt);
    EXPECT_EQ(item("com.example.first"), std::nullopt);
    EXPECT_EQ(item("com.example.second"), "token-b");
    EXPECT_TRUE(clear_token(first)) << "clearing a missing item is no error";
}

TEST_F(TokenStore, ALockedKeyringFailsEveryCallAndKeepsItsItem) {
    const fs::path path = settings_for("com.example.locked");
    write_file(path, R"({"titlebar": "system"})");
    ASSERT_TRUE(store_token(path, "kept-token"));
    ASSERT_NO_FATAL_FAILURE(lock());
    // Zero unlocked and one locked item: this proves that the item exists and really is locked
    // before the calls are tried.
    ASSERT_EQ(items_over_dbus("com.example.locked", keyring_bus), std::make_pair(0, 1));

    // A locked keyring has to be told apart from an empty one: load reports an error here, not a
    // success without a token. Each operation has its own ending to the message.
    const auto loaded = load_token(path);
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error(), "The keyring is locked, so the sign-in could not be read.");
    const auto stored = store_token(path, "other-token");
    ASSERT_FALSE(stored.has_value());
    EXPECT_EQ(stored.error(), "The keyring is locked, so the sign-in could not be kept.");
    const auto cleared = clear_token(path);
    ASSERT_FALSE(cleared.has_value());
    EXPECT_EQ(cleared.error(), "The keyring is locked, so the sign-in could not be removed.");
    const auto cleared_holding = clear_token_holding(path, "kept-token");
    ASSERT_FALSE(cleared_holding.has_value());
    EXPECT_EQ(cleared_holding.error(),
              "The keyring is locked, so the sign-in could not be removed.");

    // The same count as before the calls: neither the clears removed the item nor did the store
    // add a second one.
    EXPECT_EQ(items_over_dbus("com.example.locked", keyring_bus), std::make_pair(0, 1));
    // The search is case-sensitive. It would find the values kept-token and other-token, and no
    // fallback to the file may have written either.
    EXPECT_EQ(read_file(path).find("token"), std::string::npos) << read_file(path);
}

// Store, load and clear without a Secret Service: everything goes through the file, and the
// keyring (still running on its own bus) is never touched.
void expect_file_fallback(const fs::path& path, const std::string& app_id,
                          const std::string& keyring_bus) {
    // A fatal failure here returns from this helper only; the calling tests do nothing after it,
    // so they need no further check.
    ASSERT_TRUE(store_token(path, "file-token"));
    // The empty default turns a missing key into a failed comparison instead of an exception.
    EXPECT_EQ(read_at(path).value("accountToken", ""), "file-token");
    EXPECT_EQ(load_token(path).value(), "file-token");
    EXPECT_TRUE(clear_token(path));
    // The bus is passed explicitly because the environment no longer points at the keyring when
    // this runs.
    EXPECT_EQ(keyring_item(app_id, keyring_bus), std::nullopt);
}

TEST_F(TokenStore, WithoutASessionBusTheFileIsUsed) {
    // The socket file exists but nobody listens on it, so connecting fails at once. TearDown
    // restores the address afterwards.
    const fs::path socket_path = temp / "dead-bus";
    // Closed at once: nobody answers.
    ASSERT_TRUE(base::testing::unix_socket(socket_path, /*listening=*/false).has_value());
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socket_path.string()).c_str(), 1);
    expect_file_fallback(settings_for("com.example.nobus"), "com.example.nobus", keyring_bus);
}

TEST_F(TokenStore, ABusThatNeverAnswersIsGivenUpOn) {
    const fs::path socket_path = temp / "mute-bus";
    // Connecting to a listening socket succeeds even though nobody accepts, so the store gets no
    // refusal and has to give up waiting by itself. The result is kept in a variable so that it
    // lives to the end of the test.
    const auto mute = base::testing::unix_socket(socket_path, /*listening=*/true);
    ASSERT_TRUE(mute.has_value()) << mute.error();
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socket_path.string()).c_str(), 1);
    const fs::path path = settings_for("com.example.mute");
    ASSERT_TRUE(store_token(path, "file-token"));
    EXPECT_EQ(read_at(path).value("accountToken", ""), "file-token");
    EXPECT_EQ(keyring_item("com.example.mute", keyring_bus), std::nullopt);
}

// Writes the configuration of a session bus of the test's own, with no services to start.
fs::path bare_bus_config(const fs::path& dir) {
    // Without any service directory the daemon cannot start a Secret Service on request, so a name
    // has an owner only if a client claims it. The policy lets any client own any name, which the
    // test of the stuck keyring relies on.
    const fs::path config = dir / "bare-bus.conf";
    write_file(
        config,
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        "<busconfig>\n"
        "  <type>session</type>\n"
        "  <listen>unix:path=" +
            (dir / "bare-bus").string() +
            "</listen>\n"
            "  <auth>EXTERNAL</auth>\n"
            "  <policy context=\"default\">\n"
            "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
            "    <allow eavesdrop=\"true\"/>\n"
            "    <allow own=\"*\"/>\n"
            "  </policy>\n"
            "</busconfig>\n");
    return config;
}

// A session bus of the test's own; `address` is empty when it did not start.
struct BareBus {
    // The daemon prints its address as a line on descriptor 1, the pipe that read_line reads. With
    // --nofork it stays the process that ChildProcess started and later stops.
    explicit BareBus(const fs::path& dir)
        : daemon({"dbus-daemon", "--config-file=" + bare_bus_config(dir).string(), "--nofork",
                  "--print-address=1"}),
          address(daemon.read_line(10s)) {}
    // Has to stay declared before `address`: members are initialised in this order, and `address`
    // is read from the running daemon.
    ChildProcess daemon;
    std::optional<std::string> address;
};

TEST_F(TokenStore, ABusWithoutASecretServiceUsesTheFile) {
    // Unlike the dead and the mute socket, this bus accepts connections and answers; only the
    // Secret Service's name has no owner on it.
    const BareBus bus(temp.path());
    ASSERT_TRUE(bus.address.has_value()) << "dbus-daemon did not start";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address->c_str(), 1);
    expect_file_fallback(settings_for("com.example.bare"), "com.example.bare", keyring_bus);
}

// A call's failure message, or "(succeeded)".
template <typename T>
std::string failure_of(const std::expected<T, std::string>& result) {
    return result ? std::string("(succeeded)") : result.error();
}

// Drops every method call that reaches the connection, so its callers wait for a reply that
// never comes: a keyring stuck behind a prompt nobody can answer.
GDBusMessage* swallow_calls(GDBusConnection* /*unused*/, GDBusMessage* message, gboolean incoming,
                            gpointer /*unused*/) {
    // Only incoming method calls are dropped; replies and signals still pass, so the connection
    // itself keeps working. A filter owns the message it is given: it either returns it or
    // releases it and returns null.
    if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
        g_object_unref(message);
        return nullptr;
    }
    return message;
}

// Runs alone in its process (each test does under ctest): libsecret keeps the first session
// bus it connects to for the life of the process.
TEST_F(TokenStore, AKeyringThatNeverAnswersIsGivenUpOn) {
    const BareBus bus(temp.path());
    ASSERT_TRUE(bus.address.has_value()) << "dbus-daemon did not start";

    g_autoptr(GError) error = nullptr;
    // The message bus flag makes GDBus register with the daemon, which a connection needs before
    // it can claim a name.
    g_autoptr(GDBusConnection) service = g_dbus_connection_new_for_address_sync(
        bus.address->c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    ASSERT_NE(service, nullptr) << error->message;
    // With this name claimed, callers find an owner and send it their calls, instead of learning
    // at once that there is no Secret Service.
    g_autoptr(GVariant) owned = g_dbus_connection_call_sync(
        service, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", "org.freedesktop.secrets", 0U), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    ASSERT_NE(owned, nullptr) << error->message;
    // Without the filter GDBus would answer calls to unknown objects with an error, and the
    // callers would fail early instead of waiting.
    g_dbus_connection_add_filter(service, swallow_calls, nullptr, nullptr);

    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address->c_str(), 1);
    // Whatever a keyring call waits on, it never runs the default main context: in the program
    // that is the GUI thread's.
    bool default_context_ran = false;
    // An idle source on the default context serves as the probe: a call that ran that context
    // while waiting would dispatch it and set the flag. It returns G_SOURCE_CONTINUE to stay
    // installed through all the calls.
    const guint on_default = g_idle_add(
        [](gpointer ran) -> gboolean {
            *static_cast<bool*>(ran) = true;
            return G_SOURCE_CONTINUE;
        },
        &default_context_ran);
    // Each entry pairs a label for the failure output with one keyring call, limited to a second
    // so that waiting out all of them stays short.
    const struct {
        const char* call;
        std::function<std::string()> failure;
    } calls[] = {
        {"store", [] { return failure_of(detail::store_secret("com.example.stuck", "t", 1s)); }},
        {"lookup", [] { return failure_of(detail::lookup_secret("com.example.stuck", 1s)); }},
        {"clear", [] { return failure_of(detail::clear_secret("com.example.stuck", 1s)); }},
        {"clear holding",
         [] { return failure_of(detail::clear_secret_holding("com.example.stuck", "t", 1s)); }},
    };
    for (const auto& [call, failure] : calls) {
        EXPECT_EQ(failure(), "The keyring did not answer in time.") << call;
    }
    // Removed before the test returns, because the source holds a pointer to the local flag.
    g_source_remove(on_default);
    EXPECT_FALSE(default_context_ran);
}

}  // namespace
}  // namespace fenra::settings
