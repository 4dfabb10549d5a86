/*
 * Reads, writes and inspects files for tests. Replacing and appending share `put`, which differs
 * only in its open mode, and both reading and writing are binary so bytes pass unchanged.
 */
#include <base/testing/files.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <system_error>

namespace base::testing {

namespace fs = std::filesystem;

namespace {

void put(const fs::path& path, std::string_view bytes, std::ios::openmode mode) {
    // A bare name such as "a.txt" has no parent, so there is no folder to create.
    if (path.has_parent_path()) {
        // A parent that cannot be made shows as the file missing afterwards.
        std::error_code ignored;
        fs::create_directories(path.parent_path(), ignored);
    }
    std::ofstream out(path, std::ios::binary | mode);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    if (in) {
        bytes << in.rdbuf();
    }
    return bytes.str();
}

void write_file(const fs::path& path, std::string_view bytes,
                std::optional<fs::perms> permissions) {
    put(path, bytes, std::ios::trunc);
    if (permissions) {
        // This overload throws on failure, so a file that could not be created shows up here when
        // permissions were asked for.
        fs::permissions(path, *permissions);
    }
}

void append_file(const fs::path& path, std::string_view bytes) {
    put(path, bytes, std::ios::app);
}

unsigned mode_of(const fs::path& path) {
    struct stat info{};
    if (::stat(path.c_str(), &info) != 0) {
        return 0;
    }
    // Drops the file type but keeps setuid, setgid and sticky: 0100644 becomes 0644. `stat`
    // follows symlinks, so a link answers with its target's mode.
    return info.st_mode & 07777;
}

}  // namespace base::testing
