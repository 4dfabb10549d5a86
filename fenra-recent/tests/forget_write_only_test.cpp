#include <fenra/recent/recent.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "suite_apps.h"
#include "temp_dir.h"

namespace fenra::recent {
namespace {

namespace fs = std::filesystem;
using testing::entry_line;
using testing::forget_text;
using testing::read_file;
using testing::TempDir;

constexpr rfc3339::Instant kNow{1'714'979'289, 0};  // 2024-05-06T07:08:09Z
constexpr uid_t kNobody = 65534;

// Root may read any file whatever its mode; a child that has become nobody may not, so the
// write-only mode binds there as it does for the person.
void give_up_root() {
    if (::geteuid() != 0) {
        return;
    }
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
        std::perror("could not become nobody");
        std::_Exit(2);
    }
}

// Runs forget_in as the person (or as nobody in place of root) in a child process.
void forget_as_the_person(const fs::path& root, const std::string& document) {
    EXPECT_EXIT(
        {
            give_up_root();
            const auto result = forget_in(root, document, kNow);
            if (!result) {
                std::fprintf(stderr, "forget failed: %s\n", result.error().c_str());
                std::_Exit(1);
            }
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// A log the person may append to but not read takes the forget line, on a line of its own.
TEST(ForgetIntoAWriteOnlyLog, AppendsOnALineOfItsOwn) {
    const std::string line = forget_text("/docs/a.md", "2024-05-06T07:08:09Z");
    struct Case {
        const char* name;
        std::string before;
        std::string after;
    };
    const Case cases[] = {
        {"empty log", "", line},
        {"log ending in a line feed", forget_text("/x", "2024-01-01T00:00:00Z"),
         forget_text("/x", "2024-01-01T00:00:00Z") + "\n" + line},
        {"log ending in a torn line", R"({"path":"/x","for)", "{\"path\":\"/x\",\"for\n" + line},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path root = dir / "state";
        const fs::path log = dir.write("state/recent/hub.jsonl", c.before);
        dir.write("state/recent/yelt.jsonl",
                  entry_line("yelt", "/docs/a.md", "a", "2024-05-06T07:00:00Z"));
        for (const fs::path& folder : {dir.path(), root, root / "recent"}) {
            fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read |
                                        fs::perms::others_exec);
        }
        fs::permissions(log,
                        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write);

        forget_as_the_person(root, "/docs/a.md");

        fs::permissions(log, fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(read_file(log), c.after);
        // The empty line a blind append may leave is skipped; the document is hidden.
        EXPECT_TRUE(read_in(root, testing::kSuiteApps).empty());
    }
}

}  // namespace
}  // namespace fenra::recent
