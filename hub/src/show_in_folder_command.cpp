#include <base/os/environment.h>
#include <base/os/os_error.h>
#include <base/path_probe/path_probe.h>
#include <base/process/process.h>
#include <fenra/recent/documents.h>
#include <gio/gio.h>
#include <hub/catalogue.h>
#include <hub/recent_commands.h>
#include <hub/show_in_folder_command.h>

#include <vector>

namespace fenra::hub {

namespace {

namespace fs = std::filesystem;

// What exec's own PATH search uses when PATH is not set.
constexpr const char* kDefaultPath = "/bin:/usr/bin";

// True when the session's file manager took the request to show the file. Why it did not
// does not matter: the folder is opened the plain way instead.
bool show_through_file_manager(const std::string& path) {
    g_autofree gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (uri == nullptr) {
        return false;
    }
    g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus == nullptr) {
        return false;
    }
    const gchar* const uris[] = {uri, nullptr};
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, kFileManagerTimeoutMs, nullptr, nullptr);
    return reply != nullptr;
}

std::expected<void, std::string> open_folder(const fs::path& folder) {
    const auto opener =
        process::find_in_path("xdg-open", os::process_env("PATH").value_or(kDefaultPath));
    if (!opener) {
        return std::unexpected("Could not open the folder: " + os::os_error_text(opener.error()));
    }
    const std::vector<std::string> arguments = {folder.string()};
    if (auto started = process::spawn_detached(*opener, arguments); !started) {
        return std::unexpected("Could not open the folder: " + os::os_error_text(started.error()));
    }
    return {};
}

}  // namespace

std::expected<void, std::string> show_in_folder(std::string_view id,
                                                std::span<const fs::path> places,
                                                std::span<const recent::DesktopEntry> desktop) {
    const auto entry = recent_row(id, places, desktop);
    if (!entry) {
        return std::unexpected(entry.error());
    }
    // "/d/refs.fnop/" names the folder refs.fnop, which is shown in /d. The rows' paths are
    // absolute, so the folder is too: never the hub's own working folder.
    fs::path document(entry->path);
    if (!document.has_filename()) {
        document = document.parent_path();
    }
    const fs::path folder = document.parent_path();
    if (!folder.is_absolute()) {
        return std::unexpected(std::string(recent::kNoLongerAvailable));
    }
    // Neither the file manager nor the opener is asked to show a folder that is not there, or
    // one on a share that does not answer, which would hold them instead of us.
    switch (path_probe::status_of(folder.native()).reach) {
        case path_probe::Reach::present:
            break;
        case path_probe::Reach::absent:
            return std::unexpected(std::string(recent::kNoLongerAvailable));
        case path_probe::Reach::not_answering:
            return std::unexpected(std::string(recent::kNotAnswering));
    }
    if (show_through_file_manager(entry->path)) {
        return {};
    }
    return open_folder(folder);
}

Result commands::show_in_folder(Call& call) {
    return answer(call.args.string("id"), [&](const std::string& id) {
        return hub::show_in_folder(id, search_places(), desktop_entries(call.app));
    });
}

}  // namespace fenra::hub
