#include <base/process/process.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace fenra::process {

std::expected<std::filesystem::path, int> find_in_path(std::string_view name,
                                                       std::string_view path_value) {
    if (name.empty()) {
        return std::unexpected(ENOENT);
    }
    if (name.find('/') != std::string_view::npos) {
        return std::filesystem::path(name);
    }
    // As exec does for PATH: a file found but not executable is remembered, and the
    // search goes on; only when nothing better turns up is the refusal reported.
    int failure = ENOENT;
    std::string_view rest = path_value;
    while (true) {
        const std::size_t colon = rest.find(':');
        const std::string_view entry = rest.substr(0, colon);
        std::filesystem::path candidate =
            entry.empty() ? std::filesystem::path(name)
                          : std::filesystem::path(entry) / std::filesystem::path(name);
        struct stat status{};
        if (::stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
            if (::access(candidate.c_str(), X_OK) == 0) {
                return candidate;
            }
            failure = EACCES;
        }
        if (colon == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(colon + 1);
    }
    return std::unexpected(failure);
}

}  // namespace fenra::process
