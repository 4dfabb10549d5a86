#include <base/os/unique_fd.h>
#include <base/process/process.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <utility>
#include <vector>

namespace fenra::process {

namespace {

// report_and_exit, exec_program and run_intermediate run in forked copies of a
// multi-threaded process, where another thread may have held any lock at the moment of
// the fork: only async-signal-safe calls, no allocation, no C++ library.

[[noreturn]] void report_and_exit(int error_pipe, int error_number, int exit_code) {
    const char* bytes = reinterpret_cast<const char*>(&error_number);
    std::size_t left = sizeof error_number;
    while (left > 0) {
        ssize_t written = ::write(error_pipe, bytes, left);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            break;
        }
        bytes += written;
        left -= static_cast<std::size_t>(written);
    }
    ::_exit(exit_code);
}

[[noreturn]] void exec_program(char* const* argv, int error_pipe) {
    // Handlers installed by the caller must not run in this copy of it, and exec would
    // reset them anyway; SIGPIPE is reset from "ignored" on purpose (see the header).
    struct sigaction default_action{};
    default_action.sa_handler = SIG_DFL;
    ::sigemptyset(&default_action.sa_mask);
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        struct sigaction current{};
        if (signal_number == SIGKILL || signal_number == SIGSTOP ||
            ::sigaction(signal_number, nullptr, &current) != 0) {
            continue;
        }
        const bool caught = (current.sa_flags & SA_SIGINFO) != 0 ||
                            (current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN);
        if (caught || signal_number == SIGPIPE) {
            ::sigaction(signal_number, &default_action, nullptr);
        }
    }
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    // Only the standard streams are the program's business. The error pipe is marked
    // close-on-exec already; failure here (an old kernel) leaves descriptors as they are.
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);

    ::execv(argv[0], argv);
    report_and_exit(error_pipe, errno, 127);
}

[[noreturn]] void run_intermediate(char* const* argv, int error_pipe) {
    // _Fork, unlike fork, runs no atfork handlers and is async-signal-safe.
    pid_t program = ::_Fork();
    if (program == 0) {
        exec_program(argv, error_pipe);
    }
    if (program < 0) {
        report_and_exit(error_pipe, errno, 1);
    }
    // Exiting at once hands the program over to init (or the nearest subreaper).
    ::_exit(0);
}

// Waits for the intermediate child, which exits at once. ECHILD means SIGCHLD is ignored
// and the system reaped it already.
void reap(pid_t child) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

// Reads the errno a child sent before exiting; 0 when the pipe closed without one, which
// happens when exec succeeded (the pipe is close-on-exec) and the intermediate child left.
int read_child_error(int error_pipe) {
    int error_number = 0;
    char* bytes = reinterpret_cast<char*>(&error_number);
    std::size_t got = 0;
    while (got < sizeof error_number) {
        ssize_t n = ::read(error_pipe, bytes + got, sizeof error_number - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    return got == sizeof error_number ? error_number : 0;
}

}  // namespace

std::expected<void, int> spawn_detached(const std::filesystem::path& program,
                                        std::span<const std::string> arguments) {
    // Everything the children need is built before the fork.
    std::string program_text = program.string();
    if (program_text.empty()) {
        return std::unexpected(ENOENT);
    }
    if (program_text.find('\0') != std::string::npos) {
        return std::unexpected(EINVAL);
    }
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(program_text.data());
    for (const std::string& argument : arguments) {
        // A NUL would silently cut the argument short.
        if (argument.find('\0') != std::string::npos) {
            return std::unexpected(EINVAL);
        }
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    int pipe_ends[2];
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0) {
        return std::unexpected(errno);
    }
    os::UniqueFd read_end(pipe_ends[0]);
    os::UniqueFd write_end(pipe_ends[1]);

    // With every signal blocked across the fork, no handler of ours can run in the
    // children before the program resets them.
    sigset_t all;
    sigset_t previous;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    pid_t intermediate = ::_Fork();
    const int fork_error = errno;
    if (intermediate == 0) {
        ::close(read_end.get());
        run_intermediate(argv.data(), write_end.get());
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);

    // Our copy of the write end must go, or the read below would never see the end.
    write_end.reset();
    if (intermediate < 0) {
        return std::unexpected(fork_error);
    }
    reap(intermediate);
    if (int error_number = read_child_error(read_end.get()); error_number != 0) {
        return std::unexpected(error_number);
    }
    return {};
}

}  // namespace fenra::process
