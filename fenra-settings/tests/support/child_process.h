#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace fenra::settings::testing {

// A real program started for a test, its standard output readable through a pipe.
// Killed (by its own pid) and reaped when dropped.
class ChildProcess {
  public:
    // `argv[0]` is looked up through PATH. `extra_env` entries ("NAME=value") are added to
    // (or replace entries of) this process's environment.
    explicit ChildProcess(const std::vector<std::string>& argv,
                          const std::vector<std::string>& extra_env = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }

    // The next line of standard output (without the line feed); nullopt at the end of the
    // output or when nothing came within `limit`.
    std::optional<std::string> read_line(std::chrono::milliseconds limit);

    // Everything the program writes until it exits (or `limit` passes), then its exit status
    // (-1 when it did not exit in time and was killed).
    int finish(std::chrono::milliseconds limit, std::string* output = nullptr);

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string pending_;
    bool reaped_ = false;
};

// Runs a program to completion and returns its exit status; its output in `output`.
int run_program(const std::vector<std::string>& argv, std::string* output = nullptr,
                std::chrono::milliseconds limit = std::chrono::seconds(20));

}  // namespace fenra::settings::testing
