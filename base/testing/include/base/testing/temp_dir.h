#pragma once

#include <filesystem>
#include <string_view>

namespace base::testing {

// A fresh folder under the system's temporary folder, removed with everything in it. Its
// path is canonical, so paths a library canonicalises start with it. Whatever a test took
// away with chmod inside it is given back to the owner before the removal.
class TempDir {
  public:
    // The folder's name starts with `prefix`, to tell whose a left-over folder was.
    explicit TempDir(std::string_view prefix = "fenra-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view relative) const { return path_ / relative; }

    // Writes bytes to a file below the folder, creating its folders; answers its path.
    std::filesystem::path write(std::string_view relative, std::string_view bytes) const;
    // Adds bytes to the end of a file below the folder, creating it and its folders.
    std::filesystem::path append(std::string_view relative, std::string_view bytes) const;

  private:
    std::filesystem::path path_;
};

}  // namespace base::testing
