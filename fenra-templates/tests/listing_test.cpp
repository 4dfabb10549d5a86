/*
 * Runs list_templates and find_template on real folders filled by each test. Whole Template values
 * are compared, so ids, names, apps, paths and order are checked together. The folder tests
 * separate two outcomes: a folder that is unset, absent, empty or not a folder gives an empty
 * list, while one that does not answer gives an error.
 */
#include <base/testing/dead_share.h>
#include <base/testing/temp_dir.h>
#include <fenra/recent/key.h>
#include <fenra/templates/listing.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "suite_types.h"

namespace fenra::templates {
namespace {

namespace fs = std::filesystem;
using testing::kApps;

// `folder` is built from `dir` and so must be declared after it; SetUp makes the folder, so even a
// test that writes nothing there has an empty one.
class ListingTest : public ::testing::Test {
  protected:
    base::testing::TempDir dir{"fenra-templates"};
    fs::path folder = dir / "Vorlagen";

    void SetUp() override { fs::create_directories(folder); }

    // A failed listing is reported and then read as empty, so the caller's own comparison still
    // runs.
    std::vector<Template> listed() {
        auto templates = list_templates(kApps, folder.string());
        EXPECT_TRUE(templates.has_value()) << templates.error();
        return templates.value_or(std::vector<Template>{});
    }
};

// Builds the id with the same recent_key the listing uses, from the full path. The name is passed
// separately because it can differ from the path's last part when that is not UTF-8.
Template expected(std::string_view app, const fs::path& path, std::string name) {
    return Template{.id = recent::recent_key(app, path.string()),
                    .name = std::move(name),
                    .app = std::string(app),
                    .path = path.string()};
}

// The folder holds five files that belong in the list, among many that each break one rule. Most
// of the latter carry a matching extension, so that it is the kind of file and not its name that
// keeps them out.
TEST_F(ListingTest, ListsRegularFilesOfTheSuitesTypesByName) {
    dir.write("Vorlagen/Invoice.fnka", "kaddo");
    dir.write("Vorlagen/Letter.FNLU", "lumo, the type in capitals");
    dir.write("Vorlagen/My Budget 2024.xlsx", "a name with spaces");
    // The byte 0xFF never occurs in UTF-8. The name shows U+FFFD in its place, while the path
    // keeps the raw byte so that the file can still be opened.
    dir.write(
        "Vorlagen/Re\xff"
        "port.docx",
        "a name that is not UTF-8");
    dir.write("elsewhere/Shared.fnka", "reached through a link");
    // Listed under the link's own name and path, not those of its target.
    fs::create_symlink(dir / "elsewhere/Shared.fnka", folder / "Linked.fnka");
    // None of these is a template.
    dir.write("Vorlagen/notes.txt", "no app opens it");
    dir.write("Vorlagen/.hidden.fnka", "hidden");
    // A regular file with the extension of an app whose documents are folders, so no app is found
    // for it.
    dir.write("Vorlagen/Project.fnop", "oppi's documents are folders");
    dir.write("Vorlagen/Nested/Deeper.fnka", "only the folder itself is listed");
    fs::create_directories(folder / "Folder.fnka");
    fs::create_directories(folder / "Board.fnop");
    fs::create_symlink(dir / "missing.fnka", folder / "Dangling.fnka");
    // The link leads to a folder, so it fails the regular file check although its name matches.
    fs::create_symlink(dir / "elsewhere", folder / "Linked folder.fnka");
    // Opening a FIFO for reading can block until a writer comes, so it has to be recognised by its
    // status alone.
    ASSERT_EQ(::mkfifo((folder / "Pipe.fnka").c_str(), 0600), 0);

    // In the order of the names: "Letter" comes before "Linked", and the link is sorted among the
    // others by its own name.
    EXPECT_EQ(listed(),
              (std::vector<Template>{
                  expected("kaddo", folder / "Invoice.fnka", "Invoice.fnka"),
                  expected("lumo", folder / "Letter.FNLU", "Letter.FNLU"),
                  expected("kaddo", folder / "Linked.fnka", "Linked.fnka"),
                  expected("kaddo", folder / "My Budget 2024.xlsx", "My Budget 2024.xlsx"),
                  expected("lumo",
                           folder / "Re\xff"
                                    "port.docx",
                           "Re\uFFFDport.docx"),
              }));
}

// Ids must lead back to their own row, and one that no row has gives null.
TEST_F(ListingTest, FindsATemplateAgainByItsId) {
    dir.write("Vorlagen/Invoice.fnka", "kaddo");
    dir.write("Vorlagen/Letter.fnlu", "lumo");
    const auto templates = listed();
    ASSERT_EQ(templates.size(), 2U);
    // The id is worked out afresh from the app and path, as a caller holding an earlier listing's
    // id would have it.
    const Template* found =
        find_template(templates, recent::recent_key("lumo", (folder / "Letter.fnlu").string()));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->name, "Letter.fnlu");
    EXPECT_EQ(find_template(templates, "r0000000000000000"), nullptr);
    EXPECT_EQ(find_template(templates, ""), nullptr);
}

// None of these is an error: the result has a value, and that value is empty. The file in the
// folder's place even has a template's extension, yet is not listed itself.
TEST_F(ListingTest, NoFolderListsNothing) {
    dir.write("a file.fnka", "x");
    const struct {
        const char* label;
        std::optional<std::string> folder;
    } cases[] = {
        {"no Templates folder", std::nullopt},
        {"a folder that is not there", (dir / "Templates").string()},
        {"a file in the folder's place", (dir / "a file.fnka").string()},
        {"an empty folder", folder.string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto templates = list_templates(kApps, c.folder);
        ASSERT_TRUE(templates.has_value()) << templates.error();
        EXPECT_TRUE(templates->empty());
    }
}

// The expected path has a single separator, so the id is the same however the folder was written.
TEST_F(ListingTest, ListsAFolderGivenWithATrailingSeparator) {
    dir.write("Vorlagen/Invoice.fnka", "kaddo");
    const auto templates = list_templates(kApps, folder.string() + "/");
    ASSERT_TRUE(templates.has_value()) << templates.error();
    EXPECT_EQ(*templates,
              (std::vector<Template>{expected("kaddo", folder / "Invoice.fnka", "Invoice.fnka")}));
}

// Both calls must come back with the sentence instead of waiting on the share.
TEST_F(ListingTest, ATemplatesFolderOnAShareThatDoesNotAnswerFailsWithASentence) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "mounting a FUSE file system needs root";
    }
    const fs::path share = dir / "share";
    fs::create_directories(share);
    auto mounted = base::testing::DeadShare::mount(share);
    ASSERT_TRUE(mounted) << mounted.error();
    // The share itself, then a folder below it, asked while the first call is still held.
    for (const fs::path& where : {share, share / "Vorlagen"}) {
        const auto templates = list_templates(kApps, where.string());
        ASSERT_FALSE(templates.has_value()) << where;
        EXPECT_EQ(templates.error(), kTemplatesNotAnswering);
    }
    mounted->release();
}

}  // namespace
}  // namespace fenra::templates
