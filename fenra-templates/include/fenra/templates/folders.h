#pragma once

#include <optional>
#include <string>

// Where the person keeps templates and documents: the XDG user directories, which may be
// localised ("Vorlagen"), as GLib reads them from $XDG_CONFIG_HOME/user-dirs.dirs.
namespace fenra::templates {

struct UserFolders {
    // The Templates folder, or nothing when it is unset or is the home folder itself (the
    // way xdg-user-dirs turns a folder off): the home is never listed as templates.
    std::optional<std::string> templates;
    // The Documents folder; $HOME/Documents when it is unset or is the home folder.
    std::string documents;
};

// The folders as GLib read them when they were first asked for in this process: GLib keeps
// them for the life of the process, and reading them again is not safe while other threads
// may hold the old answers. Any thread.
UserFolders user_folders();

}  // namespace fenra::templates
