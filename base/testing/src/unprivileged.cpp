/*
 * Runs a test body in a forked child that has given up root, and hands the string it returns back
 * through a pipe. The child drops its rights, calls the body and writes one tagged message. The
 * parent reads to end of file, reaps the child, then checks the exit status and the tag in that
 * order.
 */
#include <base/expected/try.h>
#include <base/testing/child.h>
#include <base/testing/unprivileged.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>

namespace base::testing {
namespace {

// The child's first byte says whether the rest is the body's answer or why there is none.
constexpr char kAnswered = 'A';
constexpr char kFailed = 'F';

std::string errno_text(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// Gives up root for `nobody`: supplementary groups first, then the group, then the user, so
// that no step is left without the right to take the next.
std::expected<void, std::string> become_nobody() {
    if (::geteuid() != 0) {
        return {};
    }
    // getpwnam returns null both for a failed lookup and for an unknown name; clearing errno first
    // tells the two apart.
    errno = 0;
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr) {
        return std::unexpected(errno != 0 ? errno_text("getpwnam(nobody)")
                                          : std::string("there is no user nobody"));
    }
    // Copied out because a later lookup may overwrite the static record getpwnam points to.
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    if (::setgroups(1, &gid) != 0) {
        return std::unexpected(errno_text("setgroups"));
    }
    if (::setresgid(gid, gid, gid) != 0) {
        return std::unexpected(errno_text("setresgid"));
    }
    if (::setresuid(uid, uid, uid) != 0) {
        return std::unexpected(errno_text("setresuid"));
    }
    // With the real, effective and saved ids changed, this call has to fail; if it succeeds, the
    // drop did not hold and the body must not run.
    if (::setresuid(0, 0, 0) == 0) {
        return std::unexpected(std::string("root could be taken back"));
    }
    return {};
}

// A file descriptor closed when dropped.
class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    [[nodiscard]] int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = -1;
    }

  private:
    int fd_;
};

void write_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

std::string read_all(int fd) {
    std::string bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return bytes;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

// Runs in the forked child and never returns.
[[noreturn]] void run_child(int out, const std::function<std::string()>& body) {
    std::string message;
    if (auto dropped = become_nobody(); !dropped) {
        // The parentheses build a std::string first; a char added to a bare literal would be
        // pointer arithmetic.
        message = kFailed + ("could not become nobody: " + dropped.error());
    } else {
        try {
            message = kAnswered + body();
        } catch (const std::exception& error) {
            message = kFailed + ("the body threw: " + std::string(error.what()));
        } catch (...) {
            message = kFailed + std::string("the body threw");
        }
    }
    // A reported failure also exits with 0, so the parent goes on to read the tag. _exit skips the
    // exit handlers and stdio buffers copied from the parent.
    write_all(out, message);
    ::_exit(0);
}

}  // namespace

std::expected<std::string, std::string> run_unprivileged(const std::function<std::string()>& body) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return std::unexpected(errno_text("pipe2"));
    }
    Fd from_child(ends[0]);
    Fd to_parent(ends[1]);
    const pid_t child = ::fork();
    if (child < 0) {
        return std::unexpected(errno_text("fork"));
    }
    if (child == 0) {
        run_child(to_parent.get(), body);
    }
    // While the parent holds a write end, read_all would never see end of file. Reading comes
    // before waiting because a child with a message larger than the pipe blocks until it is
    // drained.
    to_parent.reset();
    const std::string message = read_all(from_child.get());
    const auto status = FENRA_TRY(wait_for_child(child));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::unexpected("the unprivileged child did not finish: " +
                               describe_wait_status(status));
    }
    if (message.empty()) {
        return std::unexpected(std::string("the unprivileged child said nothing"));
    }
    // An answer "gone" arrives as "Agone"; an empty answer is still the one byte "A", which is why
    // an empty message means that nothing was sent.
    if (message.front() == kFailed) {
        return std::unexpected(message.substr(1));
    }
    return message.substr(1);
}

}  // namespace base::testing
