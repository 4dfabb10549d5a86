#pragma once

// Real files and real processes for the catalogue and launching tests.

#include <base/testing/env.h>
#include <base/testing/eventually.h>
#include <base/testing/files.h>
#include <base/testing/temp_dir.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fenra::hub::scratch {

namespace fs = std::filesystem;

using base::testing::EnvOverride;
using base::testing::eventually;
using base::testing::read_file;
using base::testing::TempDir;
using base::testing::write_file;

inline constexpr fs::perms kExecutable = fs::perms::owner_all | fs::perms::group_read |
                                         fs::perms::group_exec | fs::perms::others_read |
                                         fs::perms::others_exec;
inline constexpr fs::perms kNotExecutable =
    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;

// A stand-in for a program outside this one: each run writes its argument zero and its
// arguments, each ended by a NUL byte, to a file of its own in `records` (complete or
// not at all).
inline void write_recording_program(const fs::path& path, const fs::path& records) {
    write_file(path,
               "#!/bin/sh\n"
               "out='" +
                   records.string() +
                   "'/$$\n"
                   "for a in \"$0\" \"$@\"; do printf '%s\\0' \"$a\"; done > \"$out.part\"\n"
                   "mv \"$out.part\" \"$out.argv\"\n",
               kExecutable);
}

// The argument lists recorded so far in `records`.
inline std::vector<std::vector<std::string>> recorded_runs(const fs::path& records) {
    std::vector<std::vector<std::string>> runs;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(records, error)) {
        if (entry.path().extension() != ".argv") {
            continue;
        }
        const std::string text = read_file(entry.path());
        std::vector<std::string> argv;
        std::size_t start = 0;
        for (std::size_t end; (end = text.find('\0', start)) != std::string::npos;
             start = end + 1) {
            argv.push_back(text.substr(start, end - start));
        }
        runs.push_back(std::move(argv));
    }
    return runs;
}

// The failure sentence, or "(succeeded)".
template <class T>
std::string message_of(const std::expected<T, std::string>& result) {
    return result ? "(succeeded)" : result.error();
}

}  // namespace fenra::hub::scratch
