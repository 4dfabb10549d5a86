/*
 * Creates a uniquely named folder on construction and clears it away on destruction, with file
 * writes below it passed on to the shared file helpers.
 */
#include <base/testing/files.h>
#include <base/testing/temp_dir.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

namespace base::testing {

namespace fs = std::filesystem;

TempDir::TempDir(std::string_view prefix) {
    std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    // `mkdtemp` replaces the X's in place, so `pattern` holds the real folder name afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    }
    path_ = fs::canonical(pattern);
}

TempDir::~TempDir() {
    std::error_code ignored;
    for (auto it = fs::recursive_directory_iterator(path_, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        // Runs before the iterator steps into the entry, so a folder closed by chmod can be opened
        // by the next increment. Errors go to `ignored` because a destructor must not throw.
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(path_, ignored);
}

fs::path TempDir::write(std::string_view relative, std::string_view bytes) const {
    // `relative` must not start with a slash, or the join would discard `path_`.
    const fs::path file = path_ / relative;
    write_file(file, bytes);
    return file;
}

fs::path TempDir::append(std::string_view relative, std::string_view bytes) const {
    const fs::path file = path_ / relative;
    append_file(file, bytes);
    return file;
}

}  // namespace base::testing
