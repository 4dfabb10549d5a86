#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace fenra::signin::testing {

// A fresh directory under the system's temporary directory, removed with its contents.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view bytes);

// The permission bits of a file (e.g. 0600).
unsigned mode_of(const std::filesystem::path& path);

}  // namespace fenra::signin::testing
