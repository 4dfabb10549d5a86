#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace base::testing {

// The file's bytes; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// Replaces the file's bytes, creating it and its folders; with `permissions`, sets them after.
void write_file(const std::filesystem::path& path, std::string_view bytes,
                std::optional<std::filesystem::perms> permissions = std::nullopt);

// Adds bytes to the end of the file, creating it and its folders.
void append_file(const std::filesystem::path& path, std::string_view bytes);

// The permission bits of a file (e.g. 0600); 0 when it cannot be looked at.
unsigned mode_of(const std::filesystem::path& path);

}  // namespace base::testing
