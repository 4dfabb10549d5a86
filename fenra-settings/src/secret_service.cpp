#include "secret_service.h"

#include <fenra/settings/session_bus.h>
#include <gio/gio.h>
#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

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

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using Connection = std::unique_ptr<GDBusConnection, GObjectUnref>;

struct HashTableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using Attributes = std::unique_ptr<GHashTable, HashTableUnref>;

Attributes attributes_for(std::string_view app_id) {
    Attributes attributes(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
    g_hash_table_insert(attributes.get(), g_strdup("application"),
                        g_strndup(app_id.data(), app_id.size()));
    return attributes;
}

// A GCancellable that cancels itself when a time limit passes, from a timer thread (GLib's
// cancellation is thread-safe). Every blocking GDBus call of the check takes it.
class CancelAfter {
  public:
    explicit CancelAfter(std::chrono::milliseconds limit)
        : cancellable_(g_cancellable_new()), timer_([this, limit] {
              std::unique_lock lock(mutex_);
              if (!finished_.wait_for(lock, limit, [this] { return done_; })) {
                  g_cancellable_cancel(cancellable_);
              }
          }) {}
    ~CancelAfter() {
        {
            const std::lock_guard lock(mutex_);
            done_ = true;
        }
        finished_.notify_all();
        timer_.join();
        g_object_unref(cancellable_);
    }
    CancelAfter(const CancelAfter&) = delete;
    CancelAfter& operator=(const CancelAfter&) = delete;

    [[nodiscard]] GCancellable* get() const { return cancellable_; }

  private:
    GCancellable* cancellable_;
    std::mutex mutex_;
    std::condition_variable finished_;
    bool done_ = false;
    std::thread timer_;  // last: starts once everything it uses exists
};

bool bus_call_succeeds(GDBusConnection* bus, const char* method, GVariant* parameters,
                       const GVariantType* reply_type, GCancellable* cancellable, gboolean* flag) {
    g_autoptr(GError) error = nullptr;
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
        parameters, reply_type, G_DBUS_CALL_FLAGS_NONE, -1, cancellable, &error);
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
    const CancelAfter deadline(kReachLimit);
    g_autoptr(GError) error = nullptr;
    g_autofree gchar* address =
        g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, deadline.get(), &error);
    if (!address) {
        return Reach::absent;
    }
    Connection bus(g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, deadline.get(), &error));
    if (!bus) {
        return Reach::absent;
    }
    g_dbus_connection_set_exit_on_close(bus.get(), FALSE);

    gboolean owned = FALSE;
    bool present = bus_call_succeeds(bus.get(), "NameHasOwner", g_variant_new("(s)", kSecretsName),
                                     G_VARIANT_TYPE("(b)"), deadline.get(), &owned) &&
                   owned;
    if (!present) {
        // Not running yet: present only if the bus can start a provider for the name.
        present = bus_call_succeeds(bus.get(), "StartServiceByName",
                                    g_variant_new("(su)", kSecretsName, 0U), G_VARIANT_TYPE("(u)"),
                                    deadline.get(), nullptr);
    }
    g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);
    return present ? Reach::present : Reach::absent;
}

namespace {

struct ItemListFree {
    void operator()(GList* items) const { g_list_free_full(items, g_object_unref); }
};
using ItemList = std::unique_ptr<GList, ItemListFree>;

// The token's items, with the Secret Service asked to unlock any that are locked (through
// its own prompt, which the person answers). Items still locked afterwards (the prompt was
// dismissed or could not be shown) are returned as they are; callers check.
std::expected<ItemList, std::string> find_items(SecretService* service, std::string_view app_id,
                                                SecretSearchFlags extra, GCancellable* cancellable,
                                                const char* fallback) {
    g_autoptr(GError) error = nullptr;
    const Attributes attributes = attributes_for(app_id);
    ItemList items(secret_service_search_sync(
        service, token_schema(), attributes.get(),
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | extra),
        cancellable, &error));
    if (error) {
        return std::unexpected(failure_text(error, fallback));
    }
    return items;
}

bool any_locked(GList* items) {
    for (GList* at = items; at != nullptr; at = at->next) {
        if (secret_item_get_locked(SECRET_ITEM(at->data))) {
            return true;
        }
    }
    return false;
}

using Service = std::unique_ptr<SecretService, GObjectUnref>;

std::expected<void, std::string> delete_item(SecretItem* item, GCancellable* cancellable) {
    g_autoptr(GError) error = nullptr;
    if (!secret_item_delete_sync(item, cancellable, &error)) {
        return std::unexpected(failure_text(error, "The keyring did not remove the sign-in."));
    }
    return {};
}

std::expected<Service, std::string> open_service(GCancellable* cancellable, const char* fallback) {
    g_autoptr(GError) error = nullptr;
    Service service(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, cancellable, &error));
    if (!service) {
        return std::unexpected(failure_text(error, fallback));
    }
    return service;
}

// Unlocks the collection new items go to, through the Secret Service's prompt, when it is
// locked. A keyring without that collection yet is fine: storing creates it.
std::expected<void, std::string> unlock_default_collection(SecretService* service,
                                                           GCancellable* cancellable) {
    g_autoptr(GError) error = nullptr;
    g_autoptr(SecretCollection) collection = secret_collection_for_alias_sync(
        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, cancellable, &error);
    if (error) {
        return std::unexpected(failure_text(error, kLockedStore));
    }
    if (!collection || !secret_collection_get_locked(collection)) {
        return {};
    }
    GList* objects = g_list_append(nullptr, collection);
    GList* unlocked = nullptr;
    const gint count = secret_service_unlock_sync(service, objects, cancellable, &unlocked, &error);
    g_list_free(objects);
    g_list_free_full(unlocked, g_object_unref);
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
    const CancelAfter deadline(limit);
    auto service = open_service(deadline.get(), kLockedRead);
    if (!service) {
        return std::unexpected(service.error());
    }
    auto items =
        find_items(service->get(), app_id, SECRET_SEARCH_LOAD_SECRETS, deadline.get(), kLockedRead);
    if (!items) {
        return std::unexpected(items.error());
    }
    if (any_locked(items->get())) {
        return std::unexpected(std::string(kLockedRead));
    }
    for (GList* at = items->get(); at != nullptr; at = at->next) {
        g_autoptr(SecretValue) value = secret_item_get_secret(SECRET_ITEM(at->data));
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
    const CancelAfter deadline(limit);
    auto service = open_service(deadline.get(), kLockedStore);
    if (!service) {
        return std::unexpected(service.error());
    }
    if (auto unlocked = unlock_default_collection(service->get(), deadline.get()); !unlocked) {
        return unlocked;
    }
    g_autoptr(GError) error = nullptr;
    const Attributes attributes = attributes_for(app_id);
    g_autoptr(SecretValue) value =
        secret_value_new(token.data(), static_cast<gssize>(token.size()), "text/plain");
    const std::string label = "FenraOffice account (" + std::string(app_id) + ")";
    if (!secret_service_store_sync(service->get(), token_schema(), attributes.get(),
                                   SECRET_COLLECTION_DEFAULT, label.c_str(), value, deadline.get(),
                                   &error)) {
        return std::unexpected(failure_text(error, "The keyring did not keep the sign-in."));
    }
    return {};
}

std::expected<void, std::string> clear_secret(std::string_view app_id,
                                              std::chrono::milliseconds limit) {
    const CancelAfter deadline(limit);
    auto service = open_service(deadline.get(), kLockedClear);
    if (!service) {
        return std::unexpected(service.error());
    }
    auto items =
        find_items(service->get(), app_id, SECRET_SEARCH_NONE, deadline.get(), kLockedClear);
    if (!items) {
        return std::unexpected(items.error());
    }
    // Nothing is deleted unless everything can be: a half-done removal helps nobody.
    if (any_locked(items->get())) {
        return std::unexpected(std::string(kLockedClear));
    }
    for (GList* at = items->get(); at != nullptr; at = at->next) {
        if (auto deleted = delete_item(SECRET_ITEM(at->data), deadline.get()); !deleted) {
            return deleted;
        }
    }
    return {};
}

std::expected<OtherSecret, std::string> clear_secret_holding(std::string_view app_id,
                                                             std::string_view token,
                                                             std::chrono::milliseconds limit) {
    const CancelAfter deadline(limit);
    auto service = open_service(deadline.get(), kLockedClear);
    if (!service) {
        return std::unexpected(service.error());
    }
    auto items = find_items(service->get(), app_id, SECRET_SEARCH_LOAD_SECRETS, deadline.get(),
                            kLockedClear);
    if (!items) {
        return std::unexpected(items.error());
    }
    if (any_locked(items->get())) {
        return std::unexpected(std::string(kLockedClear));
    }
    OtherSecret other = OtherSecret::none;
    for (GList* at = items->get(); at != nullptr; at = at->next) {
        SecretItem* item = SECRET_ITEM(at->data);
        g_autoptr(SecretValue) value = secret_item_get_secret(item);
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
        if (auto deleted = delete_item(item, deadline.get()); !deleted) {
            return std::unexpected(deleted.error());
        }
    }
    return other;
}

}  // namespace fenra::settings::detail
