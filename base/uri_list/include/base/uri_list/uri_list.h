#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace fenra::uri_list {

// What a text/uri-list names on this computer.
struct LocalFiles {
    std::vector<std::string> paths;  // in list order; the file names' bytes as the system has them
    std::size_t skipped = 0;         // entries that name no local file
};

// Reads a text/uri-list: one URI per line (CR LF, or a bare LF), lines that start with "#"
// are comments, empty lines are passed over. A "file:" URI with no host or the host
// "localhost" names a local file, its escapes decoded to the bytes of its name; every other
// entry (another scheme, another host, a malformed or relative URI, one that decodes to a
// NUL) is counted as skipped.
LocalFiles local_files(std::string_view list);

}  // namespace fenra::uri_list
