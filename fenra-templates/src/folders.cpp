#include <fenra/templates/folders.h>
#include <glib.h>

#include <filesystem>
#include <string_view>

namespace fenra::templates {

namespace {

// The path without "." components, doubled separators or a trailing separator, so that
// "$HOME/" and "$HOME/./" compare equal to "$HOME".
std::string lexical(std::string_view path) {
    std::string normal = std::filesystem::path(path).lexically_normal().string();
    while (normal.size() > 1 && normal.ends_with('/')) {
        normal.pop_back();
    }
    return normal;
}

// A user directory GLib knows, unless it is unset or names the home folder.
std::optional<std::string> own_folder(GUserDirectory which, const std::string& home) {
    const char* folder = g_get_user_special_dir(which);
    if (folder == nullptr || *folder == '\0' || lexical(folder) == home) {
        return std::nullopt;
    }
    return std::string(folder);
}

}  // namespace

UserFolders user_folders() {
    const std::string home = lexical(g_get_home_dir());
    auto documents = own_folder(G_USER_DIRECTORY_DOCUMENTS, home);
    return UserFolders{
        .templates = own_folder(G_USER_DIRECTORY_TEMPLATES, home),
        .documents = documents ? std::move(*documents) : home + "/Documents",
    };
}

}  // namespace fenra::templates
