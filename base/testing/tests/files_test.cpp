/*
 * Tests the temporary directory and the small file helpers against the real file system. The
 * directory tests copy the path out of an inner scope and look at it after the destructor has run;
 * the permission test does this in a child process and sends back one word.
 */
#include <base/testing/files.h>
#include <base/testing/temp_dir.h>
#include <base/testing/unprivileged.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using base::testing::mode_of;
using base::testing::read_file;
using base::testing::run_unprivileged;
using base::testing::TempDir;
using base::testing::write_file;

TEST(TempDir, IsFreshCanonicalAndGoneAfterwards) {
    fs::path kept;
    {
        const TempDir dir("fenra-testing");
        kept = dir.path();
        EXPECT_TRUE(fs::is_directory(kept));
        EXPECT_EQ(kept, fs::canonical(kept));
        EXPECT_TRUE(kept.filename().string().starts_with("fenra-testing-"));
        EXPECT_TRUE(fs::is_empty(kept));
        // Leaves a nested file behind, so that removal has to empty a tree and not just one
        // directory.
        dir.write("inner/file", "x");
    }
    EXPECT_FALSE(fs::exists(kept));
}

// Permission bits bind an ordinary user (root passes them), so this runs as one.
TEST(TempDir, RemovesWhatATestLockedUp) {
    const auto outcome = run_unprivileged([] {
        fs::path kept;
        {
            const TempDir dir("fenra-testing");
            kept = dir.path();
            dir.write("locked/inner/file", "x");
            // With no permission bits an ordinary user can neither list nor enter the directory,
            // so removing what is below means giving the bits back first.
            fs::permissions(dir / "locked", fs::perms::none);
        }
        return std::string(fs::exists(kept) ? "kept" : "gone");
    });
    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    EXPECT_EQ(*outcome, "gone");
}

TEST(Files, WriteAppendReadAndMode) {
    const TempDir dir;
    // The explicit length of 4 keeps the NUL, where a plain literal would end before it.
    const fs::path file = dir.write("a/b/c.txt", std::string_view("one\0", 4));
    EXPECT_EQ(file, dir / "a/b/c.txt");
    EXPECT_EQ(read_file(file), std::string("one\0", 4));
    EXPECT_EQ(dir.append("a/b/c.txt", "two"), file);
    EXPECT_EQ(read_file(file), std::string("one\0two", 7));
    write_file(file, "three", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(read_file(file), "three");
    EXPECT_EQ(mode_of(file), 0600U);
    EXPECT_EQ(read_file(dir / "missing"), "");
    EXPECT_EQ(mode_of(dir / "missing"), 0U);
}

}  // namespace
