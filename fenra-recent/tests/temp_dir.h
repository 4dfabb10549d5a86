/*
 * Builds JSON log lines for tests, each ending in a line feed so that several can be joined by
 * plain concatenation into one log.
 */
#pragma once

#include <base/testing/files.h>
#include <base/testing/temp_dir.h>

#include <string>
#include <string_view>

namespace fenra::recent::testing {

using base::testing::read_file;
using base::testing::TempDir;

// A log line as an app writes it.
inline std::string entry_line(std::string_view app, std::string_view path, std::string_view title,
                              std::string_view opened) {
    // Arguments are inserted without escaping, so a quote or backslash must already be in JSON
    // form.
    return "{\"app\":\"" + std::string(app) + "\",\"path\":\"" + std::string(path) +
           "\",\"title\":\"" + std::string(title) + "\",\"opened\":\"" + std::string(opened) +
           "\"}\n";
}

inline std::string forget_text(std::string_view path, std::string_view when) {
    return "{\"path\":\"" + std::string(path) + "\",\"forget\":\"" + std::string(when) + "\"}\n";
}

}  // namespace fenra::recent::testing
