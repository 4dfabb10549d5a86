#include <base/testing/unprivileged.h>
#include <fcntl.h>
#include <fenra/recent/recent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

// Runs forget_in as the person (as nobody in place of root: root reads any file whatever its
// mode) in a child process; "" when it went well, else what went wrong. The log must be one
// the child cannot read, or the case would not be the one it claims to be.
std::string forget_as_the_person(const fs::path& root, const fs::path& log,
                                 const std::string& document) {
    const auto answer = base::testing::run_unprivileged([&]() -> std::string {
        const int fd = ::open(log.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            return "the log could be read: the child is not held to its mode";
        }
        if (errno != EACCES) {
            return "the log could not be opened for another reason: " +
                   std::string(std::strerror(errno));
        }
        const auto result = forget_in(root, document, kNow);
        return result ? "" : "forget failed: " + result.error();
    });
    return answer ? *answer : "the child did not run: " + answer.error();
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

        EXPECT_EQ(forget_as_the_person(root, log, "/docs/a.md"), "");

        fs::permissions(log, fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(read_file(log), c.after);
        // The empty line a blind append may leave is skipped; the document is hidden.
        EXPECT_TRUE(read_in(root, testing::kSuiteApps).empty());
    }
}

}  // namespace
}  // namespace fenra::recent
