#include <base/testing/unprivileged.h>
#include <gtest/gtest.h>
#include <hub/local_user.h>

#include <map>

#include "scratch.h"

using namespace fenra::hub;
using namespace fenra::hub::scratch;
using namespace std::string_literals;

namespace {

TEST(LoginName, UserThenUsernameThenNothing) {
    using Environment = std::map<std::string, std::string>;
    struct Case {
        Environment environment;
        std::string expected;
    };
    const Case cases[] = {
        {{{"USER", "jdoe"}, {"USERNAME", "guest"}}, "jdoe"},
        {{{"USERNAME", "guest"}}, "guest"},
        // Set but empty still counts as set.
        {{{"USER", ""}, {"USERNAME", "guest"}}, ""},
        {{{"USER",
           "j\xff"
           "doe"},
          {"USERNAME", "guest"}},
         "guest"},
        {{{"USER", "\xc3"}}, ""},
        {{{"USER", "Jürgen"}}, "Jürgen"},
        {{}, ""},
    };
    for (const Case& c : cases) {
        const auto lookup = [&](std::string_view name) -> std::optional<std::string> {
            auto it = c.environment.find(std::string(name));
            return it == c.environment.end() ? std::nullopt : std::optional(it->second);
        };
        std::string described;
        for (const auto& [name, value] : c.environment) {
            described.append(name).append("=\"").append(value).append("\" ");
        }
        EXPECT_EQ(login_name(lookup), c.expected) << described;
    }
}

TEST(LocalUser, FullNameFromTheUserDatabaseOrFallBack) {
    const std::string root_line = "root:x:0:0:root:/root:/bin/bash\n";
    struct Case {
        const char* label;
        std::string database;
        std::string login;
        std::string expected;
    };
    const Case cases[] = {
        {"full name before the first comma",
         root_line + "jdoe:x:1000:1000:Jane Q. Doe,Room 4,,:/home/jdoe:/bin/bash\n", "jdoe",
         "Jane Q. Doe"},
        {"no comma", "jdoe:x:1000:1000:Jane Doe:/home/jdoe:/bin/sh\n", "jdoe", "Jane Doe"},
        {"empty comment field", "jdoe:x:1000:1000::/home/jdoe:/bin/sh\n", "jdoe", "jdoe"},
        {"only blanks before the comma", "jdoe:x:1000:1000: \t ,Room 4:/home/jdoe:/bin/sh\n",
         "jdoe", "jdoe"},
        {"a later line for the same login has the name",
         "jdoe:x:1000:1000:,,,:/home/jdoe:/bin/sh\njdoe:x:1000:1000:Jane Doe:/:/bin/sh\n", "jdoe",
         "Jane Doe"},
        {"four fields are not enough", "jdoe:x:1000:Jane Doe\n", "jdoe", "jdoe"},
        {"exactly five fields, last line without a line feed", root_line + "jdoe:x:1:1:Jane Doe",
         "jdoe", "Jane Doe"},
        {"login compared byte for byte",
         "JDOE:x:1:1:Jane Doe:/:/bin/sh\njdoe2:x:1:1:J2:/:/bin/sh\n", "jdoe", "jdoe"},
        {"login not a prefix match", "jdoe:x:1:1:Jane Doe:/:/bin/sh\n", "jdo", "jdo"},
        {"Windows line ends", root_line + "jdoe:x:1:1:Jane Doe\r\nnext:x:2:2:Next:/:\r\n", "jdoe",
         "Jane Doe"},
        {"Unicode blanks trimmed, inner ones kept",
         "jdoe:x:1:1:\u00A0 Jane  van Doe\u3000\t,x:/:/bin/sh\n", "jdoe", "Jane  van Doe"},
        {"empty login with a matching empty login field", ":x:0:0:Nobody Special:/:\n", "",
         "Nobody Special"},
        {"empty login, nothing found", root_line, "", "there"},
        {"not UTF-8 anywhere in the file",
         root_line + "other:x:2:2:Ren\xe9:/:\njdoe:x:1:1:Jane Doe:/:/bin/sh\n", "jdoe", "jdoe"},
        {"a NUL byte is still UTF-8", "other:x:2:2:a\0b:/:\n"s + "jdoe:x:1:1:Jane Doe:/:\n", "jdoe",
         "Jane Doe"},
        {"empty file", "", "jdoe", "jdoe"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        write_file(dir.path() / "passwd", c.database, kNotExecutable);
        EXPECT_EQ(local_user_from(dir.path() / "passwd", c.login), c.expected) << c.label;
    }
}

TEST(LocalUser, UnreadableDatabaseFallsBackToTheLogin) {
    TempDir dir;
    EXPECT_EQ(local_user_from(dir.path() / "missing", "jdoe"), "jdoe");
    EXPECT_EQ(local_user_from(dir.path() / "missing", ""), "there");
    EXPECT_EQ(local_user_from(dir.path(), "jdoe"), "jdoe");
}

TEST(LocalUser, DatabaseWithoutReadPermissionFallsBackToTheLogin) {
    TempDir dir;
    fs::permissions(dir.path(), kExecutable);
    write_file(dir.path() / "passwd", "jdoe:x:1:1:Jane Doe:/:\n", fs::perms::none);
    const auto name = base::testing::run_unprivileged(
        [&] { return local_user_from(dir.path() / "passwd", "jdoe"); });
    ASSERT_TRUE(name.has_value()) << name.error();
    EXPECT_EQ(*name, "jdoe");
}

}  // namespace
