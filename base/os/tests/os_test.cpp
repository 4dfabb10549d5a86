/*
 * Checks the operating system helpers against the real system: error texts, descriptor ownership
 * and environment lookup. The descriptor tests open real pipes and ask the kernel whether a number
 * is still open, so a missed or early close shows up.
 */
#include <base/os/environment.h>
#include <base/os/os_error.h>
#include <base/os/unique_fd.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

namespace {

using fenra::os::os_error_text;
using fenra::os::process_env;
using fenra::os::UniqueFd;

// F_GETFD changes nothing and fails on a number that is not open.
bool is_open(int fd) {
    return ::fcntl(fd, F_GETFD) != -1;
}

// A fresh descriptor the test owns: the read end of a pipe whose write end is closed.
int fresh_descriptor() {
    int ends[2];
    EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    ::close(ends[1]);
    return ends[0];
}

TEST(OsErrorText, SystemTextThenTheNumber) {
    EXPECT_EQ(os_error_text(EACCES), "Permission denied (os error 13)");
    EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
    EXPECT_EQ(os_error_text(ENOEXEC), "Exec format error (os error 8)");
    // The wording for an unknown number is left to the C library, so only the suffix is checked.
    EXPECT_THAT(os_error_text(99999), testing::EndsWith(" (os error 99999)"));
}

TEST(UniqueFd, ClosesWhatItOwnsExactlyOnce) {
    const int fd = fresh_descriptor();
    {
        UniqueFd owner(fd);
        UniqueFd moved(std::move(owner));
        // What a move leaves behind is the point here.
        // NOLINTNEXTLINE(bugprone-use-after-move,clang-analyzer-cplusplus.Move)
        EXPECT_FALSE(owner.valid());
        EXPECT_EQ(moved.get(), fd);
        UniqueFd assigned;
        assigned = std::move(moved);
        EXPECT_EQ(assigned.get(), fd);
        // Still open after two moves: neither emptied owner closed it.
        EXPECT_TRUE(is_open(fd));
    }
    EXPECT_FALSE(is_open(fd));

    const int replaced = fresh_descriptor();
    const int taken = fresh_descriptor();
    UniqueFd owner(replaced);
    EXPECT_EQ(owner.reset(taken), 0);
    EXPECT_FALSE(is_open(replaced));
    EXPECT_TRUE(is_open(taken));
    EXPECT_EQ(owner.release(), taken);
    EXPECT_FALSE(owner);
    EXPECT_EQ(owner.reset(), 0);
    // release gave up ownership without closing, so the test must close this one itself.
    EXPECT_TRUE(is_open(taken));
    ::close(taken);
}

TEST(UniqueFd, ResetAnswersAFailedClose) {
    const int fd = fresh_descriptor();
    ::close(fd);
    UniqueFd stale(fd);
    // reset stores -1 before closing, so the destructor does not try the stale number again after
    // this failure.
    EXPECT_EQ(stale.reset(), -1);
    EXPECT_EQ(errno, EBADF);
}

TEST(ProcessEnv, ReadsTheProcessEnvironment) {
    ASSERT_EQ(::setenv("FENRA_OS_TEST_SET", "a value", 1), 0);
    ASSERT_EQ(::setenv("FENRA_OS_TEST_EMPTY", "", 1), 0);
    ASSERT_EQ(::unsetenv("FENRA_OS_TEST_UNSET"), 0);
    EXPECT_EQ(process_env("FENRA_OS_TEST_SET"), "a value");
    EXPECT_EQ(process_env("FENRA_OS_TEST_EMPTY"), "");
    EXPECT_EQ(process_env("FENRA_OS_TEST_UNSET"), std::nullopt);
    // The name is a view: only its own characters count.
    const std::string_view prefix = std::string_view("FENRA_OS_TEST_SET_AND_MORE").substr(0, 17);
    // The 17 characters end at SET, though the underlying literal runs on without a NUL there.
    EXPECT_EQ(process_env(prefix), "a value");
}

}  // namespace
