/*
 * Checks how user_folders reads user-dirs.dirs and treats entries that name the home folder. Each
 * case builds a home and a configuration folder, then forks a child that points the environment at
 * them, asks, and sends its answer back through a pipe as text. The parent compares that text with
 * the expected one. The test process must not call user_folders itself, since a forked child would
 * inherit the answer GLib had already kept.
 */
#include <base/testing/child.h>
#include <base/testing/files.h>
#include <base/testing/temp_dir.h>
#include <fenra/templates/folders.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace fenra::templates {
namespace {

namespace fs = std::filesystem;

// One row of the table; the expected paths are kept relative because the home is a new scratch
// directory in each case.
struct FolderCase {
    const char* label;
    std::optional<std::string> user_dirs;  // user-dirs.dirs; nothing: no such file
    std::optional<std::string> templates;  // expected, relative to the home ("" for none)
    std::string documents;                 // expected, relative to the home
};

// GLib reads the user directories once per process, so each case asks in a child of its own
// that has the case's home and configuration folder.
std::string folders_in_child(const fs::path& home, const fs::path& config) {
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) {
        return "(no pipe)";
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_ends[0]);
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        // The environment has to be set before this call, the first in the child to make GLib read
        // it.
        const UserFolders folders = user_folders();
        const std::string seen = "templates=" + folders.templates.value_or("(none)") +
                                 "\ndocuments=" + folders.documents;
        // The answer is far smaller than a pipe's capacity, so one write takes it whole. _exit
        // then leaves without running the destructors and exit handlers copied from the parent,
        // which could remove the scratch directory still in use.
        const ssize_t written = ::write(pipe_ends[1], seen.data(), seen.size());
        ::_exit(written == static_cast<ssize_t>(seen.size()) ? 0 : 1);
    }
    ::close(pipe_ends[1]);
    // The parent's write end is closed by now; while it stayed open, the loop below would never
    // see the end of the data.
    std::string seen;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0) {
        seen.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipe_ends[0]);
    // Waits only after the pipe is drained, and for at most 20 seconds. A child that failed gives
    // a marker that matches no expected text.
    const auto status = base::testing::wait_for_child(child, std::chrono::seconds(20));
    if (!status || *status != 0) {
        return "(child failed)";
    }
    return seen;
}

TEST(UserFoldersTest, ReadsTheUserDirectoriesAndTurnsTheHomeIntoNoFolder) {
    const FolderCase cases[] = {
        {"localised",
         "XDG_TEMPLATES_DIR=\"$HOME/Vorlagen\"\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n",
         "/Vorlagen", "/Dokumente"},
        {"no user-dirs.dirs", std::nullopt, std::nullopt, "/Documents"},
        {"neither named", "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n", std::nullopt, "/Documents"},
        {"turned off as $HOME/", "XDG_TEMPLATES_DIR=\"$HOME/\"\nXDG_DOCUMENTS_DIR=\"$HOME/\"\n",
         std::nullopt, "/Documents"},
        {"turned off as $HOME", "XDG_TEMPLATES_DIR=\"$HOME\"\nXDG_DOCUMENTS_DIR=\"$HOME\"\n",
         std::nullopt, "/Documents"},
        {"names with spaces", "XDG_TEMPLATES_DIR=\"$HOME/My Templates\"\n", "/My Templates",
         "/Documents"},
    };
    for (const FolderCase& c : cases) {
        SCOPED_TRACE(c.label);
        base::testing::TempDir dir("fenra-templates-home");
        const fs::path home = dir / "home";
        const fs::path config = dir / "config";
        fs::create_directories(home);
        fs::create_directories(config);
        // Without a value the file is not created, which differs from a file that names neither
        // folder.
        if (c.user_dirs) {
            base::testing::write_file(config / "user-dirs.dirs", *c.user_dirs);
        }
        // For the localised case this is "templates=<home>/Vorlagen" and, on the next line,
        // "documents=<home>/Dokumente".
        const std::string expected =
            "templates=" + (c.templates ? home.string() + *c.templates : std::string("(none)")) +
            "\ndocuments=" + home.string() + c.documents;
        EXPECT_EQ(folders_in_child(home, config), expected);
    }
}

}  // namespace
}  // namespace fenra::templates
