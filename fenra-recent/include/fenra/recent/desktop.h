#pragma once

#include <fenra/recent/documents.h>
#include <fenra/recent/recent_logs.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The desktop's list of recently used files (GTK's recently-used.xbel) beside the suite's
// logs: a document of one of the suite's types that the desktop lists but no suite log names
// (opened from the file manager, say) becomes a row like the logged ones. The hub reads the
// desktop's list; what is here only merges it.
namespace fenra::recent {

// A local file in the desktop's list.
struct DesktopEntry {
    std::string path;           // the file's name as its URI decodes it, bytes as they are
    std::uint64_t used_ms = 0;  // when it was last added or used, ms after the Unix epoch

    friend bool operator==(const DesktopEntry&, const DesktopEntry&) = default;
};

// The desktop entries that are rows, newest first, marked `from_desktop`: an absolute path
// without NUL of a type an installed app opens (the first such app in catalogue order), that
// `logged` does not name, that exists and has that app's type (the log rows' rule: a folder
// for an app that opens folders), or whose share did not answer (kept, `not_answering`). Of
// entries naming the same file (see `same_file`) the newest counts. The title is left empty,
// so the row is called by the file's name.
std::vector<Candidate> desktop_candidates(std::span<const DesktopEntry> entries,
                                          const AppCatalogue& catalogue,
                                          const std::function<bool(std::string_view)>& logged);

// The log rows and the desktop rows as one list, newest first, at most kMaxRecentRows. A log
// row comes before a desktop row of the same time, and a desktop row whose row id a log row
// has is left out. Both lists come in newest first.
std::vector<Candidate> merge_candidates(std::span<const Candidate> logged,
                                        std::span<const Candidate> desktop);

// True when the two paths name the same file as row ids count it ("a//b" is "a/b").
bool same_file(std::string_view a, std::string_view b);

// The hub's rows: the log rows of recent_candidates merged with the desktop entries that no
// suite log names, whatever its app or however old its line, forgotten or not. The logs are
// walked a second time only for the desktop entries that could still be among the rows.
std::vector<Candidate> listed_candidates(RecentLogs& logs, const std::filesystem::path& root,
                                         const AppCatalogue& catalogue,
                                         std::span<const DesktopEntry> desktop);
// The same through the shared RecentLogs under the process's state root; without a state
// root, the desktop rows alone.
std::vector<Candidate> listed_candidates(const AppCatalogue& catalogue,
                                         std::span<const DesktopEntry> desktop);

}  // namespace fenra::recent
