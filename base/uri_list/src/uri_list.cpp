/*
 * Splits a text/uri-list into lines and turns each entry into a local path or a count of one
 * skipped. local_files cuts the lines and passes over comments and blanks; local_file leaves the
 * URI parsing and unescaping to GLib and then judges the host.
 */
#include <base/uri_list/uri_list.h>
#include <glib.h>

#include <optional>

namespace fenra::uri_list {

namespace {

// The local file a URI names, or nothing.
std::optional<std::string> local_file(const std::string& uri) {
    g_autoptr(GError) error = nullptr;
    g_autofree gchar* host = nullptr;
    g_autofree gchar* path = g_filename_from_uri(uri.c_str(), &host, &error);
    if (!path) {
        return std::nullopt;
    }
    // GLib leaves host null when the URI names none, which passes as local.
    if (host && std::string_view(host) != "localhost") {
        return std::nullopt;
    }
    return std::string(path);
}

}  // namespace

LocalFiles local_files(std::string_view list) {
    LocalFiles files;
    while (!list.empty()) {
        const std::size_t feed = list.find('\n');
        std::string_view line = list.substr(0, feed);
        // The last line may lack a line feed; then npos takes the whole rest and the loop ends.
        list.remove_prefix(feed == std::string_view::npos ? list.size() : feed + 1);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        if (line.empty() || line.starts_with('#')) {
            continue;
        }
        // GLib reads up to a NUL; a line holding one is no URI.
        auto path = line.find('\0') == std::string_view::npos ? local_file(std::string(line))
                                                              : std::nullopt;
        if (path) {
            files.paths.push_back(std::move(*path));
        } else {
            ++files.skipped;
        }
    }
    return files;
}

}  // namespace fenra::uri_list
