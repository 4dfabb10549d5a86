#include <base/path_probe/path_probe.h>
#include <base/testing/dead_share.h>
#include <base/testing/eventually.h>
#include <base/testing/temp_dir.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using base::testing::DeadShare;
using base::testing::TempDir;
using fenra::path_probe::Reach;

// The threads of this process that wait in the kernel where no signal reaches them (state D),
// as one held by a share that does not answer does.
int threads_held_in_the_kernel() {
    int held = 0;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream stat(task.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // "tid (name) S ...": the state follows the name, which may hold spaces and parentheses.
        const auto end_of_name = line.rfind(')');
        if (end_of_name != std::string::npos && line.size() > end_of_name + 2 &&
            line[end_of_name + 2] == 'D') {
            ++held;
        }
    }
    return held;
}

TEST(PathProbe, AnswersForLocalPaths) {
    const TempDir dir("path-probe");
    const fs::path file = dir.write("folder/file.txt", "x");
    fs::create_symlink(file, dir / "link");
    fs::create_symlink(dir / "nowhere", dir / "dangling");

    struct Case {
        std::string path;
        Reach reach;
    };
    const Case cases[] = {
        {file.string(), Reach::present},
        {(dir / "folder").string(), Reach::present},
        {(dir / "link").string(), Reach::present},
        {(dir / "dangling").string(), Reach::absent},
        {(dir / "missing.txt").string(), Reach::absent},
        {file.string() + "/below-a-file", Reach::absent},
        {std::string(file.string()).append(1, '\0').append("x"), Reach::absent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(fenra::path_probe::status_of(c.path).reach, c.reach);
    }
    const auto status = fenra::path_probe::status_of((dir / "link").string());
    EXPECT_TRUE(S_ISREG(status.status.st_mode));

    EXPECT_EQ(fenra::path_probe::canonical((dir / "folder/../link").string()), file.string());
    EXPECT_EQ(fenra::path_probe::canonical((dir / "dangling").string()),
              std::unexpected(Reach::absent));
}

TEST(PathProbe, TellsLocalFileSystemsFromOthers) {
    for (const char* local : {"ext4", "btrfs", "xfs", "tmpfs", "overlay", "vfat"}) {
        EXPECT_TRUE(fenra::path_probe::answers_locally(local)) << local;
    }
    for (const char* other : {"fuse", "fuse.sshfs", "fuseblk", "nfs", "nfs4", "cifs", "smb3", "9p",
                              "autofs", "", "unknownfs"}) {
        EXPECT_FALSE(fenra::path_probe::answers_locally(other)) << other;
    }
}

class DeadShareTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "mounting a FUSE file system needs root";
        }
        fs::create_directory(dir_ / "share");
        auto mounted = DeadShare::mount(dir_ / "share");
        ASSERT_TRUE(mounted) << mounted.error();
        share_.emplace(std::move(*mounted));
    }

    [[nodiscard]] fs::path under_share(std::string_view name) const {
        return dir_ / "share" / name;
    }

    // Destroyed before the folder it is mounted in.
    TempDir dir_{"path-probe-share"};
    std::optional<DeadShare> share_;
};

TEST_F(DeadShareTest, AMountMadeSinceTheLastCallIsKnown) {
    const auto mount = fenra::path_probe::mount_of(under_share("a/b.txt").string());
    EXPECT_EQ(mount.point, (dir_ / "share").string());
    EXPECT_EQ(mount.type, "fuse.dead-share");
    EXPECT_EQ(fenra::path_probe::mount_of((dir_ / "share-not").string()).point,
              fenra::path_probe::mount_of(dir_.path().string()).point);
}

TEST_F(DeadShareTest, AShareThatDoesNotAnswerHoldsOneThreadAndIsNotWaitedForAgain) {
    using namespace std::chrono_literals;
    EXPECT_EQ(fenra::path_probe::status_of(under_share("a.txt").string(), 200ms).reach,
              Reach::not_answering);
    EXPECT_EQ(threads_held_in_the_kernel(), 1);

    // While that call is held, the mount is answered for at once: were these waited for, the
    // test would run into its time limit.
    EXPECT_EQ(fenra::path_probe::status_of(under_share("b.txt").string(), 24h).reach,
              Reach::not_answering);
    EXPECT_EQ(fenra::path_probe::canonical(under_share("c.txt").string(), 24h),
              std::unexpected(Reach::not_answering));
    EXPECT_EQ(fenra::path_probe::status_of(share_->mount_point().string(), 24h).reach,
              Reach::not_answering);
    EXPECT_EQ(threads_held_in_the_kernel(), 1);

    // The share comes back (here: its connection ends and the mount goes); the next call asks
    // again, and gets an answer.
    share_->release();
    EXPECT_EQ(fenra::path_probe::status_of(under_share("a.txt").string(), 24h).reach,
              Reach::absent);
    // The held thread was woken as the connection ended; it leaves the kernel when it runs.
    EXPECT_TRUE(base::testing::eventually([] { return threads_held_in_the_kernel() == 0; }));
}

}  // namespace
