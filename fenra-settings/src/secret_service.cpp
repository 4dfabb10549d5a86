#include "secret_service.h"

#include <base/expected/try.h>
#include <base/glib/gobject_ptr.h>
#include <fenra/settings/session_bus.h>
#include <gio/gio.h>
#include <libsecret/secret.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace fenra::settings::detail {
namespace {

constexpr const char* kSecretsName = "org.freedesktop.secrets";
// The whole check: connecting, saying hello, asking for the name and, if need be, having
// the bus start a provider (gnome-keyring starts in well under a second). A bus that
// accepts connections and then never answers must not stall the caller for D-Bus's
// 25-second default on every step.
constexpr std::chrono::milliseconds kReachLimit{5000};

constexpr const char* kLockedRead = "The keyring is locked, so the sign-in could not be read.";
constexpr const char* kLockedStore = "The keyring is locked, so the sign-in could not be kept.";
constexpr const char* kLockedClear = "The keyring is locked, so the sign-in could not be removed.";

const SecretSchema* token_schema() {
    static const SecretSchema schema = [] {
        SecretSchema built{};  // the reserved members stay zero
        built.name = "com.fenraoffice.AccountToken";
        built.flags = SECRET_SCHEMA_NONE;
        built.attributes[0] = {"application", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return built;
    }();
    return &schema;
}

// libsecret's answers, and the signals of the Secret Service object it keeps for the life of
// the process (its prompts' completion, the service's name changing owner), arrive on the
// main context that was thread-default when a call started. Every keyring call makes this
// one thread-default while it waits, so they arrive here, are handled by the next call, and
// never reach the GUI thread's default context. It lives as long as that object, so it is
// never freed; one call at a time runs it.
GMainContext* keyring_context() {
    static GMainContext* const context = g_main_context_new();
    return context;
}

std::mutex& keyring_context_lock() {
    static std::mutex lock;
    return lock;
}

gboolean cancel_call(gpointer cancellable) {
    g_cancellable_cancel(G_CANCELLABLE(cancellable));
    return G_SOURCE_REMOVE;
}

void keep_answer(GObject* /*source*/, GAsyncResult* result, gpointer answer) {
    *static_cast<glib::GObjectPtr<GAsyncResult>*>(answer) =
        glib::GObjectPtr<GAsyncResult>::ref(result);
}

// One keyring call's time limit, kept without a thread: while it lasts the keyring context is
// thread-default, and a timer on it cancels the call's cancellable once `limit` has passed.
// The calls themselves are the libraries' asynchronous ones, waited for with `wait`, so the
// call stays synchronous to its callers.
class Deadline {
  public:
    explicit Deadline(std::chrono::milliseconds limit)
        : hold_(keyring_context_lock()),
          cancellable_(glib::GObjectPtr<GCancellable>::adopt(g_cancellable_new())) {
        g_main_context_push_thread_default(keyring_context());
        g_autoptr(GSource) timer = g_timeout_source_new(static_cast<guint>(limit.count()));
        g_source_set_callback(timer, cancel_call, cancellable_.get(), nullptr);
        timer_ = g_source_attach(timer, keyring_context());
    }
    ~Deadline() {
        // Gone already when it has fired.
        if (GSource* timer = g_main_context_find_source_by_id(keyring_context(), timer_)) {
            g_source_destroy(timer);
        }
        g_main_context_pop_thread_default(keyring_context());
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

    [[nodiscard]] GCancellable* cancellable() const { return cancellable_.get(); }

    // Starts an asynchronous call, `start(cancellable, callback, user_data)`, and runs the
    // context until it has answered (GIO answers a cancelled call too). The answer is for the
    // call's _finish function.
    template <typename Start>
    glib::GObjectPtr<GAsyncResult> wait(Start&& start) const {
        glib::GObjectPtr<GAsyncResult> answer;
        std::forward<Start>(start)(cancellable_.get(), keep_answer, &answer);
        while (!answer) {
            g_main_context_iteration(keyring_context(), TRUE);
        }
        return answer;
    }

  private:
    std::unique_lock<std::mutex> hold_;  // first: held before the context is pushed
    glib::GObjectPtr<GCancellable> cancellable_;
    guint timer_ = 0;
};

GHashTable* attributes_for(std::string_view app_id) {
    GHashTable* attributes = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    g_hash_table_insert(attributes, g_strdup("application"),
                        g_strndup(app_id.data(), app_id.size()));
    return attributes;
}

bool bus_call_succeeds(const Deadline& deadline, GDBusConnection* bus, const char* method,
                       GVariant* parameters, const GVariantType* reply_type, gboolean* flag) {
    const auto answer =
        deadline.wait([&](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
            g_dbus_connection_call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                   "org.freedesktop.DBus", method, parameters, reply_type,
                                   G_DBUS_CALL_FLAGS_NONE, -1, cancellable, done, data);
        });
    g_autoptr(GError) error = nullptr;
    g_autoptr(GVariant) reply = g_dbus_connection_call_finish(bus, answer.get(), &error);
    if (!reply) {
        return false;
    }
    if (flag) {
        g_variant_get(reply, "(b)", flag);
    }
    return true;
}

// The keyring's own message, except where the call ran out of time: a keyring that shows a
// prompt nobody answers (or cannot show one at all) would otherwise wait for ever.
std::string failure_text(const GError* error, const char* fallback) {
    if (error == nullptr) {
        return fallback;
    }
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        return "The keyring did not answer in time.";
    }
    return error->message;
}

}  // namespace

Reach secret_service_reach() {
    if (!session_bus_named()) {
        return Reach::absent;  // asking GLib now would autolaunch a bus
    }
    // A private connection to the session bus the environment names now; the shared one
    // (which libsecret uses) is created once and would hide a bus that has gone away.
    const Deadline deadline(kReachLimit);
    g_autoptr(GError) error = nullptr;
    g_autofree gchar* address =
        g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, deadline.cancellable(), &error);
    if (!address) {
        return Reach::absent;
    }
    const auto connected =
        deadline.wait([&](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
            g_dbus_connection_new_for_address(
                address,
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, cancellable, done, data);
        });
    g_autoptr(GDBusConnection) bus =
        g_dbus_connection_new_for_address_finish(connected.get(), &error);
    if (!bus) {
        return Reach::absent;
    }
    g_dbus_connection_set_exit_on_close(bus, FALSE);

    gboolean owned = FALSE;
    bool present =
        bus_call_succeeds(deadline, bus, "NameHasOwner", g_variant_new("(s)", kSecretsName),
                          G_VARIANT_TYPE("(b)"), &owned) &&
        owned;
    if (!present) {
        // Not running yet: present only if the bus can start a provider for the name.
        present = bus_call_succeeds(deadline, bus, "StartServiceByName",
                                    g_variant_new("(su)", kSecretsName, 0U), G_VARIANT_TYPE("(u)"),
                                    nullptr);
    }
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    return present ? Reach::present : Reach::absent;
}

namespace {

using Service = glib::GObjectPtr<SecretService>;
using Items = std::vector<glib::GObjectPtr<SecretItem>>;

// The token's items, with the Secret Service asked to unlock any that are locked (through
// its own prompt, which the person answers). Items still locked afterwards (the prompt was
// dismissed or could not be shown) are returned as they are; callers check.
std::expected<Items, std::string> find_items(SecretService* service, std::string_view app_id,
                                             SecretSearchFlags extra, const Deadline& deadline,
                                             const char* fallback) {
    g_autoptr(GHashTable) attributes = attributes_for(app_id);
    const auto flags =
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | extra);
    const auto answer = deadline.wait([&](GCancellable* cancellable, GAsyncReadyCallback done,
                                          gpointer data) {
        secret_service_search(service, token_schema(), attributes, flags, cancellable, done, data);
    });
    g_autoptr(GError) error = nullptr;
    g_autolist(SecretItem) found = secret_service_search_finish(service, answer.get(), &error);
    if (error) {
        return std::unexpected(failure_text(error, fallback));
    }
    Items items;
    for (GList* at = found; at != nullptr; at = at->next) {
        items.push_back(glib::GObjectPtr<SecretItem>::ref(SECRET_ITEM(at->data)));
    }
    return items;
}

bool any_locked(const Items& items) {
    return std::ranges::any_of(
        items, [](const auto& item) { return secret_item_get_locked(item.get()) != FALSE; });
}

std::expected<void, std::string> delete_item(SecretItem* item, const Deadline& deadline) {
    const auto answer =
        deadline.wait([&](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
            secret_item_delete(item, cancellable, done, data);
        });
    g_autoptr(GError) error = nullptr;
    if (!secret_item_delete_finish(item, answer.get(), &error)) {
        return std::unexpected(failure_text(error, "The keyring did not remove the sign-in."));
    }
    return {};
}

std::expected<Service, std::string> open_service(const Deadline& deadline, const char* fallback) {
    const auto answer =
        deadline.wait([](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
            secret_service_get(SECRET_SERVICE_OPEN_SESSION, cancellable, done, data);
        });
    g_autoptr(GError) error = nullptr;
    Service service = Service::adopt(secret_service_get_finish(answer.get(), &error));
    if (!service) {
        return std::unexpected(failure_text(error, fallback));
    }
    return service;
}

// Unlocks the collection new items go to, through the Secret Service's prompt, when it is
// locked. A keyring without that collection yet is fine: storing creates it.
std::expected<void, std::string> unlock_default_collection(SecretService* service,
                                                           const Deadline& deadline) {
    const auto found =
        deadline.wait([&](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
            secret_collection_for_alias(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE,
                                        cancellable, done, data);
        });
    g_autoptr(GError) error = nullptr;
    g_autoptr(SecretCollection) collection =
        secret_collection_for_alias_finish(found.get(), &error);
    if (error) {
        return std::unexpected(failure_text(error, kLockedStore));
    }
    if (!collection || !secret_collection_get_locked(collection)) {
        return {};
    }
    g_autoptr(GList) objects = g_list_append(nullptr, collection);
    const auto answer =
        deadline.wait([&](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
            secret_service_unlock(service, objects, cancellable, done, data);
        });
    g_autolist(GDBusProxy) unlocked = nullptr;
    const gint count = secret_service_unlock_finish(service, answer.get(), &unlocked, &error);
    if (error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        return std::unexpected(failure_text(error, kLockedStore));
    }
    if (count < 1) {
        return std::unexpected(std::string(kLockedStore));
    }
    return {};
}

}  // namespace

std::expected<std::optional<std::string>, std::string> lookup_secret(
    std::string_view app_id, std::chrono::milliseconds limit) {
    const Deadline deadline(limit);
    const Service service = FENRA_TRY(open_service(deadline, kLockedRead));
    const Items items = FENRA_TRY(
        find_items(service.get(), app_id, SECRET_SEARCH_LOAD_SECRETS, deadline, kLockedRead));
    if (any_locked(items)) {
        return std::unexpected(std::string(kLockedRead));
    }
    for (const auto& item : items) {
        g_autoptr(SecretValue) value = secret_item_get_secret(item.get());
        if (value) {
            gsize length = 0;
            const gchar* bytes = secret_value_get(value, &length);
            return std::string(bytes, length);
        }
    }
    return std::nullopt;
}

std::expected<void, std::string> store_secret(std::string_view app_id, std::string_view token,
                                              std::chrono::milliseconds limit) {
    const Deadline deadline(limit);
    const Service service = FENRA_TRY(open_service(deadline, kLockedStore));
    FENRA_TRY(unlock_default_collection(service.get(), deadline));
    g_autoptr(GHashTable) attributes = attributes_for(app_id);
    g_autoptr(SecretValue) value =
        secret_value_new(token.data(), static_cast<gssize>(token.size()), "text/plain");
    const std::string label = "FenraOffice account (" + std::string(app_id) + ")";
    const auto answer = deadline.wait([&](GCancellable* cancellable, GAsyncReadyCallback done,
                                          gpointer data) {
        secret_service_store(service.get(), token_schema(), attributes, SECRET_COLLECTION_DEFAULT,
                             label.c_str(), value, cancellable, done, data);
    });
    g_autoptr(GError) error = nullptr;
    if (!secret_service_store_finish(service.get(), answer.get(), &error)) {
        return std::unexpected(failure_text(error, "The keyring did not keep the sign-in."));
    }
    return {};
}

std::expected<void, std::string> clear_secret(std::string_view app_id,
                                              std::chrono::milliseconds limit) {
    const Deadline deadline(limit);
    const Service service = FENRA_TRY(open_service(deadline, kLockedClear));
    const Items items =
        FENRA_TRY(find_items(service.get(), app_id, SECRET_SEARCH_NONE, deadline, kLockedClear));
    // Nothing is deleted unless everything can be: a half-done removal helps nobody.
    if (any_locked(items)) {
        return std::unexpected(std::string(kLockedClear));
    }
    for (const auto& item : items) {
        FENRA_TRY(delete_item(item.get(), deadline));
    }
    return {};
}

std::expected<OtherSecret, std::string> clear_secret_holding(std::string_view app_id,
                                                             std::string_view token,
                                                             std::chrono::milliseconds limit) {
    const Deadline deadline(limit);
    const Service service = FENRA_TRY(open_service(deadline, kLockedClear));
    const Items items = FENRA_TRY(
        find_items(service.get(), app_id, SECRET_SEARCH_LOAD_SECRETS, deadline, kLockedClear));
    if (any_locked(items)) {
        return std::unexpected(std::string(kLockedClear));
    }
    OtherSecret other = OtherSecret::none;
    for (const auto& item : items) {
        g_autoptr(SecretValue) value = secret_item_get_secret(item.get());
        gsize length = 0;
        const gchar* bytes = value ? secret_value_get(value, &length) : nullptr;
        if (bytes == nullptr) {
            // A secret that could not be loaded may be anything: it stays, and counts.
            other = OtherSecret::kept;
            continue;
        }
        if (std::string_view(bytes, length) != token) {
            if (length > 0) {
                other = OtherSecret::kept;
            }
            continue;
        }
        FENRA_TRY(delete_item(item.get(), deadline));
    }
    return other;
}

}  // namespace fenra::settings::detail
