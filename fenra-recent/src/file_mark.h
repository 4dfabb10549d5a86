#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "line_reader.h"

namespace fenra::recent::detail {

// What was learnt about one log when it was last read, to tell on the next call whether it
// is unchanged, has grown, or must be read afresh.
struct FileMark {
    bool present = false;
    bool recognisable = true;  // false when its prints could not be taken
    dev_t device = 0;
    ino_t inode = 0;
    std::uint64_t size = 0;
    timespec modified{};
    timespec changed{};
    std::uint64_t parsed = 0;  // offset just past the last line feed
    std::uint64_t lines = 0;   // lines before `parsed`
    std::string head;          // the first bytes before `parsed`
    std::string last;          // the last bytes before `parsed`
};

enum class Look { same, grown, reset };

// Compares the file as it stands with the mark (one stat).
Look look_at(const FileMark& mark, const std::filesystem::path& file);

// True when the open file still starts and, up to the parsed offset, ends as remembered,
// so that reading on from there continues the same log.
bool continues(const FileMark& mark, const ReadOnlyFile& file);

// Updates the mark after reading the open file up to `outcome`.
void note_read(FileMark& mark, const ReadOnlyFile& file, const LineReader::Outcome& outcome);

}  // namespace fenra::recent::detail
