#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace fenra::recent {

// What the recent-documents code needs to know of one of the suite's apps. The hub's
// catalogue holds these; the strings and the extension lists are static data there.
struct AppFiles {
    std::string_view slug;  // as the app writes it into each line of its log
    std::string_view log;   // its log's file name under <state root>/recent/; empty: it keeps none
    std::span<const std::string_view> extensions;  // the file types it opens, lower case, no dot
    bool opens_folders = false;  // its documents are folders (named with one of those types)
};

// The most apps whose logs are read together: a line's rank keeps the log's index in 3 bits.
// Apps beyond this many that keep a log are not read.
inline constexpr std::size_t kMaxLogs = 8;

// The app with this slug (byte for byte), or null.
const AppFiles* find_app(std::span<const AppFiles> apps, std::string_view slug);

}  // namespace fenra::recent
