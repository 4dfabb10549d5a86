#pragma once

// Real files and real processes for the catalogue and launching tests.

#include <stdlib.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace fenra::hub::scratch {

namespace fs = std::filesystem;

class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "fenra-hub-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = pattern;
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

inline constexpr fs::perms kExecutable = fs::perms::owner_all | fs::perms::group_read |
                                         fs::perms::group_exec | fs::perms::others_read |
                                         fs::perms::others_exec;
inline constexpr fs::perms kNotExecutable =
    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;

inline void write_file(const fs::path& path, const std::string& content,
                       fs::perms perms = kNotExecutable) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
    fs::permissions(path, perms);
}

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A stand-in for a program outside this one: each run writes its argument zero and its
// arguments, each ended by a NUL byte, to a file of its own in `records` (complete or
// not at all).
inline void write_recording_program(const fs::path& path, const fs::path& records) {
    write_file(path,
               "#!/bin/sh\n"
               "out='" + records.string() + "'/$$\n"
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

// Waits for a started program's sign of life; the deadline only keeps a broken program
// from hanging the test.
inline bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

// The failure sentence, or "(succeeded)".
template <class T>
std::string message_of(const std::expected<T, std::string>& result) {
    return result ? "(succeeded)" : result.error();
}

// Sets an environment variable for one scope and puts the old value back.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name) {
        if (const char* old = ::getenv(name)) {
            old_ = old;
        }
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;
    ~ScopedVariable() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace fenra::hub::scratch
