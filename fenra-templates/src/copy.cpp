/*
 * Copies a template into the Documents folder under the first free name. The folder is probed
 * first, made when absent, and then numbered names are tried in turn. The exclusive copy is itself
 * the test for a free name, so there is no gap between checking a name and taking it.
 */
#include <base/os/os_error.h>
#include <base/path_probe/path_probe.h>
#include <fenra/templates/copy.h>
#include <gio/gio.h>

#include <cerrno>
#include <string>

namespace fenra::templates {

std::string numbered_name(std::string_view name, int number) {
    if (number <= 1) {
        return std::string(name);
    }
    std::size_t dot = name.rfind('.');
    // For "archive.tar.fnka" and 2 the last dot is at 11, giving "archive.tar (2).fnka"; for
    // ".fnka" the dot at 0 is moved to the end, giving ".fnka (2)".
    if (dot == std::string_view::npos || dot == 0) {
        dot = name.size();
    }
    return std::string(name.substr(0, dot)) + " (" + std::to_string(number) + ")" +
           std::string(name.substr(dot));
}

std::expected<std::string, std::string> copy_template(std::string_view template_path,
                                                      std::string_view name,
                                                      std::string_view documents) {
    const std::string folder(documents);
    // A Documents folder on a share that stopped answering must not hold the command.
    const path_probe::Status known = path_probe::status_of(folder);
    if (known.reach == path_probe::Reach::not_answering) {
        return std::unexpected(std::string(kDocumentsNotAnswering));
    }
    // A path that is present but not a folder skips this step and fails at the copy instead.
    if (known.reach == path_probe::Reach::absent &&
        g_mkdir_with_parents(folder.c_str(), 0777) != 0) {
        return std::unexpected("Could not make your Documents folder: " + os::os_error_text(errno) +
                               ".");
    }
    g_autoptr(GFile) source = g_file_new_for_path(std::string(template_path).c_str());
    for (int number = 1; number <= kMostNames; ++number) {
        std::string target_path = folder + "/" + numbered_name(name, number);
        g_autoptr(GFile) target = g_file_new_for_path(target_path.c_str());
        // Declared inside the loop so that each try starts with a null error, as GLib requires.
        g_autoptr(GError) error = nullptr;
        // Without G_FILE_COPY_OVERWRITE GIO creates the target with O_EXCL; a name taken,
        // even a moment ago by another copy, fails with G_IO_ERROR_EXISTS.
        if (g_file_copy(source, target, G_FILE_COPY_TARGET_DEFAULT_PERMS, nullptr, nullptr, nullptr,
                        &error)) {
            return target_path;
        }
        // Only a taken name is worth another number; other failures end the search with GIO's own
        // message.
        if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_EXISTS)) {
            return std::unexpected(std::string("Could not copy the template: ") + error->message +
                                   ".");
        }
    }
    return std::unexpected("Your Documents folder already holds too many files named like that.");
}

}  // namespace fenra::templates
