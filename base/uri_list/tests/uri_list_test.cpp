#include <base/uri_list/uri_list.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fenra::uri_list {
namespace {

using Paths = std::vector<std::string>;

TEST(LocalFiles, ReadsTheLocalFilesOfAList) {
    struct Case {
        std::string list;
        Paths paths;
        std::size_t skipped;
    };
    const Case cases[] = {
        {"", {}, 0},
        {"file:///home/u/notes.md\r\n", {"/home/u/notes.md"}, 0},
        {"file:///home/u/notes.md", {"/home/u/notes.md"}, 0},  // no line end after the last
        {"file:///a.md\nfile:///b.pdf\n", {"/a.md", "/b.pdf"}, 0},  // bare line feeds
        {"file://localhost/srv/report.fnlu\r\n", {"/srv/report.fnlu"}, 0},
        // Escapes decode to the name's bytes, whatever they are.
        {"file:///home/u/My%20notes%20%C3%A9t%C3%A9.md\r\n", {"/home/u/My notes \xc3\xa9t\xc3\xa9.md"}, 0},
        {"file:///home/u/caf%E9.md\r\n", {"/home/u/caf\xe9.md"}, 0},
        // Comments and empty lines are no entries.
        {"# dragged from Files\r\n\r\nfile:///a.md\r\n\r\n", {"/a.md"}, 0},
        // Remote and malformed entries are skipped; the local ones in between still count.
        {"https://example.com/a.pdf\r\nfile:///b.pdf\r\nfile://server/share/c.pdf\r\n"
         "sftp://host/d.md\r\nfile:///e.md\r\n",
         {"/b.pdf", "/e.md"},
         3},
        {"notes.md\r\n/home/u/notes.md\r\nfile:notes.md\r\n", {}, 3},
        {"file:///a%2Fb.md\r\nfile:///a%00b.md\r\nfile:///a%zzb.md\r\n", {}, 3},
        {std::string("file:///a.md\0.pdf\r\nfile:///b.md\r\n", 33), {"/b.md"}, 1},
    };
    for (const Case& c : cases) {
        const LocalFiles files = local_files(c.list);
        EXPECT_EQ(files.paths, c.paths) << c.list;
        EXPECT_EQ(files.skipped, c.skipped) << c.list;
    }
}

}  // namespace
}  // namespace fenra::uri_list
