/*
 * Checks that command names are unique and that a lookup returns the table's own entry for an
 * exact name and null for near misses.
 */
#include <gtest/gtest.h>
#include <hub/command_table.h>

#include <set>

using namespace fenra::hub;

TEST(CommandTable, NamesAreUniqueAndMatchedExactly) {
    std::set<std::string_view> names;
    for (const Command& command : command_table()) {
        // insert() reports false in `second` when the name is already in the set.
        EXPECT_TRUE(names.insert(command.name).second) << command.name;
        EXPECT_EQ(find_command(command.name), &command);
    }
    EXPECT_NE(find_command("titlebar_default"), nullptr);
    for (const char* near_miss : {"Titlebar_default", "titlebar_default ", " titlebar_default",
                                  "titlebar_defaul", "", "window.close", "updater.check"}) {
        EXPECT_EQ(find_command(near_miss), nullptr) << '"' << near_miss << '"';
    }
}
