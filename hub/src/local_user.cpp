/*
 * Works out what to call the person using this computer. The command takes the login name from the
 * environment, and local_user_from looks it up in a colon-separated user database. The full name
 * found there wins, then the login itself, then "there". A database that cannot be read or is not
 * UTF-8 counts the same as one without a match.
 */
#include <base/text/utf8.h>
#include <base/text/white_space.h>
#include <glib.h>
#include <hub/local_user.h>

#include <cstdlib>
#include <vector>

namespace fenra::hub {

namespace {

std::optional<std::string> read_utf8_file(const std::filesystem::path& path) {
    g_autofree gchar* contents = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(path.c_str(), &contents, &length, nullptr)) {
        return std::nullopt;
    }
    // Building from the length keeps a NUL byte in the file from cutting the text short.
    std::string text(contents, length);
    if (!text::is_valid_utf8(text)) {
        return std::nullopt;
    }
    return text;
}

// Empty pieces are kept, so "a::b" gives "a", "" and "b" and later fields hold their positions.
// The pieces are views into the caller's text, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    while (true) {
        const std::size_t at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) {
            return parts;
        }
        text.remove_prefix(at + 1);
    }
}

// The full name on the first line for `login` that has one.
std::optional<std::string> full_name(std::string_view database, std::string_view login) {
    // A final line feed leaves an empty last piece, which has too few fields to match.
    for (std::string_view line : split(database, '\n')) {
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        const auto fields = split(line, ':');
        // The size test comes first because fields[0] and fields[4] rely on it. The login must
        // match exactly, including case.
        if (fields.size() < 5 || fields[0] != login) {
            continue;
        }
        const std::string_view comment = fields[4];
        // The name ends at the first comma: "Guest User,Room 4" gives "Guest User". Without a
        // comma, find answers npos and substr takes the whole field.
        const std::string_view name = text::trim_white_space(comment.substr(0, comment.find(',')));
        // A blank name does not end the search, as a later line for the same login may have one.
        if (!name.empty()) {
            return std::string(name);
        }
    }
    return std::nullopt;
}

}  // namespace

std::string login_name(const os::EnvLookup& variable) {
    for (const char* name : {"USER", "USERNAME"}) {
        if (auto value = variable(name); value && text::is_valid_utf8(*value)) {
            return *value;
        }
    }
    return "";
}

std::string local_user_from(const std::filesystem::path& user_database, std::string_view login) {
    if (auto database = read_utf8_file(user_database)) {
        if (auto name = full_name(*database, login)) {
            return *name;
        }
    }
    return login.empty() ? "there" : std::string(login);
}

Result commands::local_user(Call& /*unused*/) {
    const std::string login = login_name(os::process_env);
    return local_user_from("/etc/passwd", login);
}

}  // namespace fenra::hub
