/*
 * Exercises numbered_name on its own and copy_template against real files in a scratch directory.
 * The fixture holds one template and the path of a Documents folder that does not exist at first,
 * so tests that need it to hold something make it themselves. Fingerprints taken before and after
 * a copy show that the template was left alone. The remaining tests cover copies racing for a
 * name, read-only templates, failures with their sentences, and a share that does not answer.
 */
#include <base/testing/dead_share.h>
#include <base/testing/files.h>
#include <base/testing/temp_dir.h>
#include <base/testing/unprivileged.h>
#include <fenra/templates/copy.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fenra::templates {
namespace {

namespace fs = std::filesystem;
using base::testing::read_file;

// With `follow` false a link is described itself, which lets a test tell a real file from a link
// to one. A failed call is reported but does not stop the test, and the zeroed struct is returned.
struct stat status_of(const fs::path& path, bool follow = true) {
    struct stat status{};
    EXPECT_EQ(follow ? ::stat(path.c_str(), &status) : ::lstat(path.c_str(), &status), 0) << path;
    return status;
}

// What a template file is: its bytes, inode and modification time to the nanosecond.
struct Fingerprint {
    // Bytes alone would miss a file replaced by an identical one, which the inode shows, or
    // rewritten in place, which the modification time shows.
    std::string bytes;
    ino_t inode;
    long long seconds;
    long nanoseconds;
    mode_t mode;
    friend bool operator==(const Fingerprint&, const Fingerprint&) = default;
};

// Follows links, so a link's fingerprint is that of its target.
Fingerprint fingerprint(const fs::path& path) {
    const struct stat status = status_of(path);
    return Fingerprint{read_file(path), status.st_ino, status.st_mtim.tv_sec,
                       status.st_mtim.tv_nsec, status.st_mode};
}

// Sorted because directory iteration has no set order, while the tests compare whole lists.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::ranges::sort(names);
    return names;
}

// Number 1 leaves the name alone, only the last dot counts as the start of the extension, and a
// leading dot does not count as one.
TEST(NumberedNameTest, PutsTheNumberBeforeTheExtension) {
    const struct {
        std::string_view name;
        int number;
        std::string_view expected;
    } cases[] = {
        {"Invoice.fnka", 1, "Invoice.fnka"},
        {"Invoice.fnka", 2, "Invoice (2).fnka"},
        {"Invoice.fnka", 12, "Invoice (12).fnka"},
        {"archive.tar.fnka", 2, "archive.tar (2).fnka"},
        {"Invoice.FNKA", 3, "Invoice (3).FNKA"},
        {"README", 2, "README (2)"},
        {".fnka", 2, ".fnka (2)"},
        {"My Budget 2024.xlsx", 2, "My Budget 2024 (2).xlsx"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(numbered_name(c.name, c.number), c.expected) << c.name << " " << c.number;
    }
}

// Members are initialised in the order declared, so `dir` must stay first: the others are built
// from it. Writing the invoice also makes Vorlagen, while Documents is only a path here.
class CopyTest : public ::testing::Test {
  protected:
    base::testing::TempDir dir{"fenra-templates-copy"};
    fs::path templates = dir / "Vorlagen";
    fs::path documents = dir / "Documents";
    fs::path invoice = dir.write("Vorlagen/Invoice.fnka", "the template's bytes\n");
};

// Each case fills the folder with `present` and expects the lowest free name, so a gap is used:
// with only "Invoice (2).fnka" there, the plain name is taken.
TEST_F(CopyTest, TakesTheFirstNameNoFileHasYet) {
    const struct {
        const char* label;
        std::vector<std::string> present;
        std::string expected;
    } cases[] = {
        {"an empty folder", {}, "Invoice.fnka"},
        {"the name taken", {"Invoice.fnka"}, "Invoice (2).fnka"},
        {"two names taken", {"Invoice.fnka", "Invoice (2).fnka"}, "Invoice (3).fnka"},
        {"only the second taken", {"Invoice (2).fnka"}, "Invoice.fnka"},
        {"the name taken by a folder", {"Invoice.fnka/"}, "Invoice (2).fnka"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Starts each case from an empty folder, as the copy made by the case before would
        // otherwise take a name.
        fs::remove_all(documents);
        fs::create_directories(documents);
        for (const std::string& name : c.present) {
            // A trailing slash in the table marks a folder to make; a folder blocks a name just as
            // a file does.
            if (name.ends_with('/')) {
                fs::create_directories(documents / name);
            } else {
                base::testing::write_file(documents / name, "someone's own work: " + name);
            }
        }
        const auto made = copy_template(invoice.string(), "Invoice.fnka", documents.string());
        ASSERT_TRUE(made.has_value()) << made.error();
        EXPECT_EQ(*made, (documents / c.expected).string());
        EXPECT_EQ(read_file(*made), "the template's bytes\n");
        // The files that held the names must keep their own bytes, which shows that nothing was
        // overwritten.
        for (const std::string& name : c.present) {
            if (!name.ends_with('/')) {
                EXPECT_EQ(read_file(documents / name), "someone's own work: " + name);
            }
        }
    }
}

// Checks both directions: copying does not alter the template or its folder, and editing the copy
// afterwards does not reach the template.
TEST_F(CopyTest, LeavesTheTemplateAndItsFolderAsTheyWere) {
    const Fingerprint before = fingerprint(invoice);
    const auto folder_before = status_of(templates);
    const auto made = copy_template(invoice.string(), "Invoice.fnka", documents.string());
    ASSERT_TRUE(made.has_value()) << made.error();
    EXPECT_EQ(fingerprint(invoice), before);
    EXPECT_EQ(names_in(templates), std::vector<std::string>{"Invoice.fnka"});
    // Adding, removing or renaming an entry updates a folder's modification time, so this also
    // catches a temporary file that came and went.
    EXPECT_EQ(status_of(templates).st_mtim.tv_nsec, folder_before.st_mtim.tv_nsec);
    // A file of its own: not a link, not the template's inode.
    const auto copy = status_of(*made, false);
    EXPECT_TRUE(S_ISREG(copy.st_mode));
    EXPECT_NE(copy.st_ino, before.inode);
    // Were the copy a hard link or a symbolic link, these bytes would appear in the template and
    // change its fingerprint.
    base::testing::append_file(*made, "edited");
    EXPECT_EQ(fingerprint(invoice), before);
}

// The copy must be a regular file with the target's bytes, though it takes the name passed in.
TEST_F(CopyTest, CopiesWhatALinkedTemplateNames) {
    const fs::path linked = templates / "Linked.fnka";
    fs::create_symlink(invoice, linked);
    const auto made = copy_template(linked.string(), "Linked.fnka", documents.string());
    ASSERT_TRUE(made.has_value()) << made.error();
    EXPECT_TRUE(S_ISREG(status_of(*made, false).st_mode));
    EXPECT_EQ(read_file(*made), "the template's bytes\n");
}

// Both "home" and "Dokumente" are missing as well as "Neu", so three levels are made in one call.
TEST_F(CopyTest, MakesAMissingDocumentsFolderAndItsParents) {
    const fs::path deep = dir / "home/Dokumente/Neu";
    const auto made = copy_template(invoice.string(), "Invoice.fnka", deep.string());
    ASSERT_TRUE(made.has_value()) << made.error();
    EXPECT_EQ(*made, (deep / "Invoice.fnka").string());
    EXPECT_EQ(read_file(deep / "Invoice.fnka"), "the template's bytes\n");
}

// Four threads make ten copies each of one name, so 40 different files must result, "Invoice.fnka"
// to "Invoice (40).fnka". Documents does not exist at the start, so the threads may also meet
// while making it.
TEST_F(CopyTest, CopiesMadeAtOnceNeverShareAName) {
    constexpr int kThreads = 4;
    constexpr int kEach = 10;
    std::vector<std::vector<std::string>> made(kThreads);
    {
        // The jthreads join when this scope ends, so `made` is read only after the last copy is
        // done.
        std::vector<std::jthread> threads;
        threads.reserve(kThreads);
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < kEach; ++i) {
                    // Each thread appends only to its own inner vector, and the outer one never
                    // changes size, so no lock is needed.
                    auto path = copy_template(invoice.string(), "Invoice.fnka", documents.string());
                    made[t].push_back(path ? *path : "(failed) " + path.error());
                }
            });
        }
    }
    // Two copies answering the same path would collapse into one entry here and leave the count
    // below 40.
    std::set<std::string> distinct;
    for (const auto& paths : made) {
        distinct.insert(paths.begin(), paths.end());
    }
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kThreads * kEach));
    EXPECT_EQ(names_in(documents).size(), static_cast<std::size_t>(kThreads * kEach));
    for (const std::string& path : distinct) {
        EXPECT_EQ(read_file(path), "the template's bytes\n") << path;
    }
}

// The template and the folders above it are read-only while Documents is open to everyone, so the
// copy can succeed only if it writes nowhere but in Documents.
TEST_F(CopyTest, CopiesFromAReadOnlyTemplateIntoAWritableFile) {
    const auto read_and_enter = fs::perms::owner_read | fs::perms::owner_exec |
                                fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec;
    // Made before the parent loses its write permission.
    fs::create_directories(documents);
    fs::permissions(dir.path(), read_and_enter);
    fs::permissions(documents, fs::perms::all);
    fs::permissions(invoice,
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(templates, read_and_enter);
    // Taken after the permissions change, because the mode is part of the fingerprint.
    const Fingerprint before = fingerprint(invoice);
    // Root passes permission checks regardless of the mode bits, so the copy and the access() test
    // run without privileges. The callback returns one string, either the path or a text that
    // cannot equal the expected path.
    const auto answer = base::testing::run_unprivileged([&] {
        const auto made = copy_template(invoice.string(), "Invoice.fnka", documents.string());
        if (!made) {
            return made.error();
        }
        return ::access(made->c_str(), W_OK) == 0 ? *made : "(not writable) " + *made;
    });
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(*answer, (documents / "Invoice.fnka").string());
    EXPECT_EQ(fingerprint(invoice), before);
}

// The first two cases get as far as the copy and fail there; the third fails earlier, when a
// folder would have to be made below a regular file. Error 20 is ENOTDIR on Linux.
TEST_F(CopyTest, SaysWhyItCouldNotCopy) {
    base::testing::write_file(dir / "a file", "in the Documents folder's place");
    const struct {
        const char* label;
        fs::path from;
        fs::path to;
        std::string_view starts;
    } cases[] = {
        {"a Documents folder that is a file", invoice, dir / "a file",
         "Could not copy the template: "},
        {"a template that went", templates / "Gone.fnka", documents,
         "Could not copy the template: "},
        {"a Documents folder below a file", invoice, dir / "a file/Documents",
         "Could not make your Documents folder: Not a directory (os error 20)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto made = copy_template(c.from.string(), "Invoice.fnka", c.to.string());
        ASSERT_FALSE(made.has_value()) << *made;
        EXPECT_TRUE(made.error().starts_with(c.starts)) << made.error();
        EXPECT_TRUE(made.error().ends_with(".")) << made.error();
    }
    // The case with the missing template may leave the Documents folder behind, but no file in it.
    EXPECT_FALSE(fs::exists(documents / "Invoice.fnka"));
}

// Asks for the mount point itself and for a folder below it, since the probe must give up on both
// before any attempt to make a folder or copy.
TEST_F(CopyTest, ADocumentsFolderOnAShareThatDoesNotAnswerFailsWithASentence) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "mounting a FUSE file system needs root";
    }
    const fs::path share = dir / "share";
    fs::create_directories(share);
    auto mounted = base::testing::DeadShare::mount(share);
    ASSERT_TRUE(mounted) << mounted.error();
    for (const fs::path& where : {share, share / "Documents"}) {
        const auto made = copy_template(invoice.string(), "Invoice.fnka", where.string());
        ASSERT_FALSE(made.has_value()) << *made;
        EXPECT_EQ(made.error(), kDocumentsNotAnswering);
    }
    mounted->release();
}

}  // namespace
}  // namespace fenra::templates
