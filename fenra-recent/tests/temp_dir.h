#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace fenra::recent::testing {

// A fresh directory under the system's temp folder, removed with everything in it. Its path
// is canonical, so canonical_string of files inside it starts with it.
class TempDir {
  public:
    TempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "fenra-recent-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "mkdtemp failed";
        }
        path_ = std::filesystem::canonical(pattern);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() {
        std::error_code ignored;
        // Undo any chmod a test made so that everything can be removed.
        for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
        }
        std::filesystem::remove_all(path_, ignored);
    }

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view relative) const { return path_ / relative; }

    // Writes (or with `append`, adds) bytes to a file, creating its folders.
    std::filesystem::path write(std::string_view relative, std::string_view bytes,
                                bool append = false) const {
        const auto file = path_ / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream out(file, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return file;
    }

    std::filesystem::path append(std::string_view relative, std::string_view bytes) const {
        return write(relative, bytes, true);
    }

  private:
    std::filesystem::path path_;
};

inline std::string read_file(const std::filesystem::path& file) {
    std::error_code error;
    std::string bytes(std::filesystem::file_size(file, error), '\0');
    std::ifstream in(file, std::ios::binary);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return error ? std::string() : bytes;
}

// A log line as an app writes it.
inline std::string entry_line(std::string_view app, std::string_view path, std::string_view title,
                              std::string_view opened) {
    return "{\"app\":\"" + std::string(app) + "\",\"path\":\"" + std::string(path) +
           "\",\"title\":\"" + std::string(title) + "\",\"opened\":\"" + std::string(opened) +
           "\"}\n";
}

inline std::string forget_text(std::string_view path, std::string_view when) {
    return "{\"path\":\"" + std::string(path) + "\",\"forget\":\"" + std::string(when) + "\"}\n";
}

}  // namespace fenra::recent::testing
