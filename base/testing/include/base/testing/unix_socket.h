#pragma once

#include <base/os/unique_fd.h>

#include <expected>
#include <filesystem>
#include <string>

namespace base::testing {

// A unix stream socket bound at `path`: a bus or server address that exists but never
// answers. Listening, connections to it queue up and wait; not listening, they are refused.
std::expected<fenra::os::UniqueFd, std::string> unix_socket(const std::filesystem::path& path,
                                                            bool listening);

}  // namespace base::testing
